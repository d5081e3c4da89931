#include "gateway/server_setting.h"

namespace calendar {

std::optional<std::string> ServerSetting(const RequestContext& request, const char* name) {
  const char* value = request.exchange.Variable(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace calendar
