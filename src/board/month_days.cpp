/*
 * Works out each day's weekday and holiday, and pairs a month's days with its stored rows.
 * FactsOfDay checks that a day exists before it works out the facts. DaysOfMonth makes only days 1
 * to DaysInMonth, so it uses them unchecked.
 */
#include "board/month_days.h"

#include <utility>

#include "site/japanese_holidays.h"

namespace calendar {

namespace {

// The facts of a day known to exist.
DayFacts FactsOfRealDay(const SiteSettings& site, const DayKey& day) {
  DayFacts facts{Weekday(day), std::nullopt};
  // Holidays are looked up only when the site's setting is Japan; otherwise a day has none.
  if (site.holidays == SiteHolidays::kJapan) facts.holiday = JapaneseHoliday(day.year, day.month, day.day);
  return facts;
}

}  // namespace

std::optional<DayFacts> FactsOfDay(const SiteSettings& site, const DayKey& day) {
  if (!IsRealDay(day)) return std::nullopt;
  return FactsOfRealDay(site, day);
}

std::vector<MonthDay> DaysOfMonth(CalendarMonth month, const std::vector<DayRow>& rows,
                                  const SiteSettings& site, std::optional<DayKey> today) {
  const int days = DaysInMonth(month);
  std::vector<MonthDay> out;
  out.reserve(static_cast<size_t>(days));
  // One ordered pass over the rows.
  auto row = rows.begin();
  for (int day = 1; day <= days; ++day) {
    const DayKey key{month.year, month.month, day};
    std::string bytes = key.ToBytes();
    while (row != rows.end() && row->date < bytes) ++row;
    const DayRow* stored = nullptr;
    // When two rows share a date, only the first is used; the second is skipped for the next day.
    // stored points into rows, so rows must outlive the result.
    if (row != rows.end() && row->date == bytes) stored = &*row++;
    // bytes is moved only after its last comparison.
    out.push_back(MonthDay{key, std::move(bytes), FactsOfRealDay(site, key), today == key, stored});
  }
  return out;
}

}  // namespace calendar
