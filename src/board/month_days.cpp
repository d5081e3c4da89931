#include "board/month_days.h"

#include "site/japanese_holidays.h"

namespace calendar {

std::optional<DayFacts> FactsOfDay(const SiteSettings& site, const DayKey& day) {
  if (!IsRealDay(day)) return std::nullopt;
  DayFacts facts{Weekday(day), std::nullopt};
  if (site.holidays == SiteHolidays::kJapan) facts.holiday = JapaneseHoliday(day.year, day.month, day.day);
  return facts;
}

std::vector<MonthDay> DaysOfMonth(CalendarMonth month, const std::vector<StoredDayRow>& rows,
                                  const SiteSettings& site, const CivilTime& now) {
  const bool this_month = now.year == month.year && now.month == month.month;
  const int days = DaysInMonth(month);
  std::vector<MonthDay> out;
  out.reserve(static_cast<size_t>(days));
  // One ordered pass over the rows.
  auto row = rows.begin();
  for (int day = 1; day <= days; ++day) {
    const DayKey key{month.year, month.month, day};
    const std::string bytes = key.ToBytes();
    while (row != rows.end() && row->date < bytes) ++row;
    const StoredDayRow* stored = nullptr;
    if (row != rows.end() && row->date == bytes) stored = &*row++;
    out.push_back(MonthDay{key, *FactsOfDay(site, key), this_month && now.day == day, stored});
  }
  return out;
}

}  // namespace calendar
