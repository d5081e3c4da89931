// The time as the request path sees it: the system's clock in production, a
// fixed one in tests, handed to whatever reads the date or the time. The
// date of a moment is the site's time zone's (site/time_zone.h).
#pragma once

namespace calendar {

class Clock {
 public:
  virtual ~Clock() = default;

  // Seconds since the epoch.
  virtual long long Now() const = 0;
};

// The system's clock, read at each call.
class SystemClock : public Clock {
 public:
  long long Now() const override;
};

}  // namespace calendar
