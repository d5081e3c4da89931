// The site's time zone: the civil date and time of a moment in a zone named
// as the machine's zone files name it ("Asia/Tokyo"). The C library's own
// time-zone code reads the zone file (TZif, under $TZDIR or
// /usr/share/zoneinfo), also in the static build; the zone is the process's
// local time zone, which a process serving one site on one thread can own:
// nothing else in the process may set TZ.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace calendar {

struct CivilTime {
  int year;
  int month;    // 1-12
  int day;      // 1-31
  int hour;     // 0-23
  int minute;   // 0-59
  int second;   // 0-60
  int weekday;  // 0 for Sunday to 6 for Saturday
  long utc_offset_seconds;
};

// Why name is no usable zone, or nullopt when it is one: a name is segments
// of ASCII letters, digits and "_+-." joined by "/", none of them "." or
// "..", that leads to a zone file in the zone directory. Anything else (an
// absolute path, "../", a rule such as "JST-9", a directory, another file)
// is refused. Names no value, only the zone directory, and for a missing
// file the package that brings zone files. Reads the start of the file,
// unless name is the one last found to be a zone; never throws.
std::optional<std::string> TimeZoneProblem(std::string_view name);

// The file name's zone is read from (the zone directory and name), for the
// site owner's log: a visitor's page never repeats a settings value. Empty
// for a name TimeZoneProblem refuses by its shape.
std::string ZoneFilePath(std::string_view name);

// Makes name the process's local time zone; nullopt restores the zone the
// process started with (TZ as it was, else the machine's own). Throws an
// internal Failure for a name TimeZoneProblem refuses. Does nothing when
// name is the zone already in place.
void UseTimeZone(const std::optional<std::string>& name);

// The civil time of seconds since 1970-01-01 00:00 UTC in the process's
// local time zone. Throws an internal Failure for a moment the C library
// cannot express (beyond its years).
CivilTime CivilTimeAt(long long seconds);

}  // namespace calendar
