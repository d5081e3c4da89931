/*
 * Reads a server-set variable through the request's exchange and copies it into an owned string.
 */
#include "gateway/server_setting.h"

#include "gateway/exchange.h"

namespace calendar {

std::optional<std::string> ServerSetting(const RequestContext& request, const char* name) {
  const char* value = ExchangeOf(request).Variable(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace calendar
