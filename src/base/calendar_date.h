// Days and months of the proleptic Gregorian calendar, years 1 to 9999, and
// the keys the store files them under: a day as "yyyymmdd.dat" (a DayKey), a
// month as "yyyymm". Parsing checks a key's shape; IsRealDay says whether the
// day it names exists. Days count from 1970-01-01 for arithmetic.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

namespace calendar {

struct CalendarMonth {
  int year;
  int month;  // 1-12

  bool operator==(const CalendarMonth&) const = default;
};

// A day as its key names it. Parsed fields may name no day (month 13, day 00):
// IsRealDay tells.
struct DayKey {
  int year = 0;
  int month = 0;
  int day = 0;

  CalendarMonth Month() const { return {year, month}; }
  // "yyyymmdd.dat", as text and as the bytes the store holds.
  Text ToText() const;
  std::string ToBytes() const;
  // "yyyymmdd".
  std::string Digits() const;

  bool operator==(const DayKey&) const = default;
};

// The fields of "yyyymmdd.dat": eight ASCII digits, then ".dat" in lower
// case; empty for any other shape.
std::optional<DayKey> ParseDayKey(TextView key);
std::optional<DayKey> ParseDayKey(std::string_view key);
inline bool IsDayKey(TextView key) { return ParseDayKey(key).has_value(); }
inline bool IsDayKey(std::string_view key) { return ParseDayKey(key).has_value(); }

// Whether the day exists: a year of 1 to 9999, a month of 1 to 12, a day of
// its month.
bool IsRealDay(const DayKey& day);

// Six ASCII digits, "yyyymm".
bool IsMonthKey(TextView key);
Text MonthKeyOf(CalendarMonth m);

// The month "yyyymm" names, its month number rolled as RollMonth does (month
// 00 is December of the year before); empty for another shape or a month
// outside 0001-01 to 9999-12.
std::optional<CalendarMonth> ParseMonthKey(TextView key);

// The month of year y and month number m, where m may lie outside 1-12 and
// rolls into neighbouring years (month 0 is December of y - 1, month 13 is
// January of y + 1). Empty when the result falls outside 0001-01 to 9999-12.
std::optional<CalendarMonth> RollMonth(long long year, long long month);

// The month after and before; the last and first month stay where they are,
// so no page links to a year without four digits.
CalendarMonth NextMonth(CalendarMonth m);
CalendarMonth PreviousMonth(CalendarMonth m);

bool IsLeapYear(int year);
int DaysInMonth(CalendarMonth m);

// Days since 1970-01-01 of a day (month 1-12; a day past its month's end
// counts on into the next), and the day of such a count.
long long DaysFromCivil(const DayKey& day);
DayKey CivilFromDays(long long days);

// 0 for Sunday to 6 for Saturday.
int Weekday(const DayKey& day);

}  // namespace calendar
