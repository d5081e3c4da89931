// The time as the request path sees it: the system's clock in production, a
// fixed one in tests, handed to whatever reads the date or the time.
#pragma once

namespace calendar {

struct LocalDate {
  int year;
  int month;  // 1-12
  int day;    // 1-31
};

class Clock {
 public:
  virtual ~Clock() = default;

  // Seconds since the epoch.
  virtual long long Now() const = 0;

  // Today's date in the local time zone.
  virtual LocalDate Today() const = 0;
};

// The system's clock, read at each call.
class SystemClock : public Clock {
 public:
  long long Now() const override;
  LocalDate Today() const override;
};

}  // namespace calendar
