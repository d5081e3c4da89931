/*
 * Parses and formats the store's day and month keys and does proleptic Gregorian arithmetic on
 * them. One ParseKey template serves both text and byte keys and checks shape only, while
 * IsRealDay and RollMonth bound values to years 1 to 9999. DaysFromCivil and CivilFromDays convert
 * between dates and a day count from 1970-01-01, and Weekday builds on that count.
 */
#include "base/calendar_date.h"

namespace calendar {

namespace {

// The number of the n ASCII digits at text's start, or -1 if one is not.
template <typename Char>
int DigitsAt(std::basic_string_view<Char> text, size_t n) {
  int value = 0;
  for (size_t i = 0; i < n; ++i) {
    const Char c = text[i];
    // The comparisons with '0' and '9' work for both char and char32_t; a single non-digit makes
    // the whole result -1.
    if (c < '0' || c > '9') return -1;
    value = value * 10 + static_cast<int>(c - '0');
  }
  return value;
}

template <typename Char>
std::optional<DayKey> ParseKey(std::basic_string_view<Char> key) {
  constexpr Char kSuffix[] = {'.', 'd', 'a', 't'};
  // The key must be exactly twelve units ending in lower-case ".dat", so "20261213.DAT" is
  // refused.
  if (key.size() != 12 || key.substr(8) != std::basic_string_view<Char>(kSuffix, 4)) return std::nullopt;
  const int year = DigitsAt(key, 4), month = DigitsAt(key.substr(4), 2), day = DigitsAt(key.substr(6), 2);
  if (year < 0 || month < 0 || day < 0) return std::nullopt;
  return DayKey{year, month, day};
}

}  // namespace

std::string DayKey::Digits() const {
  std::string digits;
  AppendDecimal(year, 4, digits);
  AppendDecimal(month, 2, digits);
  AppendDecimal(day, 2, digits);
  return digits;
}

std::string DayKey::ToBytes() const { return Digits() + ".dat"; }

Text DayKey::ToText() const { return FromUtf8(ToBytes()); }

std::optional<DayKey> ParseDayKey(TextView key) { return ParseKey(key); }

std::optional<DayKey> ParseDayKey(std::string_view key) { return ParseKey(key); }

bool IsRealDay(const DayKey& day) {
  return day.year >= 1 && day.year <= 9999 && day.month >= 1 && day.month <= 12 && day.day >= 1 &&
         day.day <= DaysInMonth(day.Month());
}

bool IsMonthKey(TextView key) { return key.size() == 6 && DigitsAt(key, 6) >= 0; }

Text MonthKeyOf(CalendarMonth m) {
  std::string digits;
  AppendDecimal(m.year, 4, digits);
  AppendDecimal(m.month, 2, digits);
  return FromUtf8(digits);
}

std::optional<CalendarMonth> ParseMonthKey(TextView key) {
  if (!IsMonthKey(key)) return std::nullopt;
  return RollMonth(DigitsAt(key, 4), DigitsAt(key.substr(4), 2));
}

std::optional<CalendarMonth> RollMonth(long long year, long long month) {
  long long index = year * 12 + (month - 1);  // months since January of year 0
  // For RollMonth(2026, 0), index is 24311, giving rolled_year 2025 and month 12; the negative
  // branch rounds toward minus infinity so that the remainder stays 0 to 11.
  long long rolled_year = index >= 0 ? index / 12 : -((-index + 11) / 12);
  int rolled_month = static_cast<int>(index - rolled_year * 12) + 1;
  if (rolled_year < 1 || rolled_year > 9999) return std::nullopt;
  return CalendarMonth{static_cast<int>(rolled_year), rolled_month};
}

// At 9999-12, RollMonth returns empty and value_or keeps m; PreviousMonth does the same at
// 0001-01.
CalendarMonth NextMonth(CalendarMonth m) { return RollMonth(m.year, m.month + 1).value_or(m); }

CalendarMonth PreviousMonth(CalendarMonth m) { return RollMonth(m.year, m.month - 1).value_or(m); }

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(CalendarMonth m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, since the table is indexed by month - 1.
  return m.month == 2 && IsLeapYear(m.year) ? 29 : kDays[m.month - 1];
}

// Howard Hinnant's days_from_civil and civil_from_days.
long long DaysFromCivil(const DayKey& date) {
  // Years are counted from March so that the leap day falls last; January and February count as
  // part of the year before.
  const long long y = date.year - (date.month <= 2);
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

DayKey CivilFromDays(long long days) {
  // Adding 719468 moves day 0 from 1970-01-01 to 0000-03-01, the start of an era.
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return DayKey{static_cast<int>(yoe + era * 400 + (month <= 2)), month, day};
}

// Day 0, 1970-01-01, was a Thursday: (0 + 11) % 7 = 4. Adding 11 rather than 4 keeps the result
// non-negative when a negative count leaves a remainder as low as -6.
int Weekday(const DayKey& day) { return static_cast<int>(((DaysFromCivil(day) % 7) + 11) % 7); }

}  // namespace calendar
