#include "gateway/server_setting.h"

#include <cstdlib>

std::optional<std::string> ServerSetting(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}
