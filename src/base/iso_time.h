// Times on the admin tool's command line and in its output: ISO 8601 in the
// server's local time zone (the TZ environment variable, else the system's).
#pragma once

#include <string>
#include <string_view>

namespace calendar {

// Seconds since 1970-01-01 00:00 UTC of a date ("2026-12-13", its start), or
// a date and time ("2026-12-13T10:00", "2026-12-13T10:00:00", a fraction of
// the second is dropped; a blank may stand for the "T"), optionally followed
// by an offset ("Z", "+09:00", "+0900", "-05"). Without an offset the time is
// local. Throws a usage Failure (kFailureUsage) for anything else, including
// dates and times that do not exist.
long long ParseIsoTime(std::string_view text);

// "2026-12-13T10:00:00+09:00": time in the local time zone with its offset.
std::string FormatLocalTime(long long time);

}  // namespace calendar
