// What calendar-admin's history commands do, on an open store, writing to
// out (UTF-8). Each returns the command's exit status and throws a Failure
// for what the site owner must correct.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "store/store.h"

namespace calendar {

// The DayKey of a day given as "20261213.dat", "20261213" or "2026-12-13";
// throws a usage Failure (kFailureUsage) for anything else.
Text DayArgument(const std::string& day);

// A version number given on the command line; throws like DayArgument.
long long VersionArgument(const std::string& version);

// Lists the versions filter matches, newest first.
int ListHistory(CalendarStore& store, const VersionFilter& filter, std::FILE* out);

// Writes the text of version version_id of day_key whole, or "(no entry)"
// where there was none. On a terminal, control characters are made visible.
// Throws a Failure (kFailureNoSuchVersion) when the day has no such version.
int ShowVersion(CalendarStore& store, TextView day_key, long long version_id, bool terminal, std::FILE* out);

// Puts back the text of version_id of day_key, or of its newest version, as a
// change by origin, and says what it did.
int RevertDay(CalendarStore& store, TextView day_key, std::optional<long long> version_id, const ChangeOrigin& origin,
              std::FILE* out);

// Undoes every change since that time (from an address that prefix matches,
// when given) day by day,
// as changes by origin. Unless yes, shows the plan and asks on in first;
// anything but "y" or "yes" changes nothing and returns 1.
int RevertSince(CalendarStore& store, long long since, const std::optional<std::string>& prefix, bool yes,
                const ChangeOrigin& origin, std::FILE* in, std::FILE* out);

// Removes the versions changed before that time and says how many.
int PruneHistory(CalendarStore& store, long long before, std::FILE* out);

}  // namespace calendar
