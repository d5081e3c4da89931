// The days of a month as both views write them: each day's key, weekday,
// holiday (when the site shows Japan's holidays), whether it is today, and
// its stored row.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/calendar_date.h"
#include "base/text.h"
#include "site/settings_file.h"
#include "store/store.h"

namespace calendar {

// What the pages say of one day besides its entry: its weekday (0 for
// Sunday) and, when the site shows Japan's holidays, the holiday's name.
struct DayFacts {
  int weekday;
  std::optional<TextView> holiday;
};

// The facts of day; empty for a date that does not exist.
std::optional<DayFacts> FactsOfDay(const SiteSettings& site, const DayKey& day);

struct MonthDay {
  DayKey key;
  std::string key_bytes;  // the key as the store holds it
  DayFacts facts;
  bool today;
  const DayRow* row;  // into the rows given; nullptr where the store has none
};

// The days of month in order, each with its row of rows (ordered by date; a
// row whose key names no day of the month is passed over), and today marked
// when it is given (a page that marks no day need not ask the clock, whose
// time zone costs a CGI process a file read).
std::vector<MonthDay> DaysOfMonth(CalendarMonth month, const std::vector<DayRow>& rows,
                                  const SiteSettings& site, std::optional<DayKey> today = std::nullopt);

}  // namespace calendar
