// The addresses the modern view's pages and its save lead to.
#include <optional>

#include "board/modern_pages.h"
#include "base/calendar_date.h"

namespace calendar {

namespace {

// The value of 1 to max_digits ASCII digits; nullopt for anything else.
std::optional<int> SmallNumber(TextView text, size_t max_digits) {
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  int n = 0;
  for (char32_t c : text) {
    if (c < U'0' || c > U'9') return std::nullopt;
    n = n * 10 + static_cast<int>(c - U'0');
  }
  return n;
}

}  // namespace

Text SavedDayLocation(TextView script_name, TextView day_key) {
  const int day = ParseDayKey(day_key).value_or(DayKey{}).day;
  return Text(script_name) + U"?month=" + Text(day_key.substr(0, 6)) + U"&saved=" + DecimalText(day) + U"#d" +
         DecimalText(day);
}

int SavedDayOfField(TextView field) {
  const int day = SmallNumber(field, 2).value_or(0);
  return day <= 31 ? day : 0;
}

Text JumpMonthKey(TextView year, TextView month) {
  const std::optional<int> y = SmallNumber(year, 4);
  const std::optional<int> m = SmallNumber(month, 2);
  if (!y || !m || *y < 1 || *m < 1 || *m > 12) return Text();
  return MonthKeyOf(CalendarMonth{*y, *m});
}

}  // namespace calendar
