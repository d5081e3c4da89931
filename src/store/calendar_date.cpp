/*
 * Does month arithmetic on a flat count of months since year 0, and builds the zero-padded keys
 * that days are stored under. NextMonth and PreviousMonth rely on RollMonth's range check to stop
 * at 0001-01 and 9999-12.
 */
#include "store/calendar_date.h"

namespace calendar {

std::optional<CalendarMonth> RollMonth(long long year, long long month) {
  long long index = year * 12 + (month - 1);  // months since January of year 0
  // This division rounds down for negative indexes: index -1 gives year -1 and month 12.
  long long rolled_year = index >= 0 ? index / 12 : -((-index + 11) / 12);
  int rolled_month = static_cast<int>(index - rolled_year * 12) + 1;
  if (rolled_year < 1 || rolled_year > 9999) return std::nullopt;
  return CalendarMonth{static_cast<int>(rolled_year), rolled_month};
}

CalendarMonth NextMonth(CalendarMonth m) { return RollMonth(m.year, m.month + 1).value_or(m); }

CalendarMonth PreviousMonth(CalendarMonth m) { return RollMonth(m.year, m.month - 1).value_or(m); }

namespace {

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

int DaysInMonth(CalendarMonth m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m.month == 2 && IsLeapYear(m.year) ? 29 : kDays[m.month - 1];
}

int Weekday(int year, int month, int day) {
  // Days since 1970-01-01 (a Thursday), by the civil-from-days inverse.
  int y = month <= 2 ? year - 1 : year;
  // Counts in eras of 400 years; a negative year rounds down so that yoe stays 0 to 399, and the
  // March-based doy puts February last.
  int era = (y >= 0 ? y : y - 399) / 400;
  int yoe = y - era * 400;
  int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  long long days = static_cast<long long>(era) * 146097 + doe - 719468;
  // Adding 11 makes 1970-01-01 (day 0) give 4, Thursday, and keeps a negative remainder positive:
  // day -1 gives 3.
  return static_cast<int>(((days % 7) + 11) % 7);
}

Text PaddedNumber(int n, int width) {
  Text digits = DecimalText(n);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), U'0');
  return digits;
}

int KeyFieldNumber(TextView digits) {
  int n = 0;
  for (char32_t c : digits) n = n * 10 + static_cast<int>(c - U'0');
  return n;
}

Text MonthKeyOf(CalendarMonth m) { return PaddedNumber(m.year, 4) + PaddedNumber(m.month, 2); }

Text DayKeyOf(CalendarMonth m, int day) { return MonthKeyOf(m) + PaddedNumber(day, 2) + U".dat"; }

}  // namespace calendar
