#include "base/clock.h"

#include <ctime>

namespace calendar {

long long SystemClock::Now() const { return static_cast<long long>(std::time(nullptr)); }

LocalDate SystemClock::Today() const {
  time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return LocalDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace calendar
