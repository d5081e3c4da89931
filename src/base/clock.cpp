/*
 * Reads the system clock as seconds since the epoch at each call.
 */
#include "base/clock.h"

#include <ctime>

namespace calendar {

long long SystemClock::Now() const { return static_cast<long long>(std::time(nullptr)); }

}  // namespace calendar
