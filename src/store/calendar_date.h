// Calendar arithmetic on the proleptic Gregorian calendar, years 1 to 9999.
#pragma once

#include <optional>

#include "base/text.h"

namespace calendar {

struct CalendarMonth {
  int year;
  int month;  // 1-12

  bool operator==(const CalendarMonth&) const = default;
};

// The month of year y and month number m, where m may lie outside 1-12 and
// rolls into neighbouring years (month 0 is December of y - 1, month 13 is
// January of y + 1). Empty when the result falls outside 0001-01 to 9999-12.
std::optional<CalendarMonth> RollMonth(long long year, long long month);

// The month after and before; the last and first month stay where they are,
// so no page links to a year without four digits.
CalendarMonth NextMonth(CalendarMonth m);
CalendarMonth PreviousMonth(CalendarMonth m);

int DaysInMonth(CalendarMonth m);

// 0 for Sunday to 6 for Saturday.
int Weekday(int year, int month, int day);

// "yyyymm".
Text MonthKeyOf(CalendarMonth m);

// "yyyymmdd.dat".
Text DayKeyOf(CalendarMonth m, int day);

// Zero-padded decimal digits of n, at least width of them.
Text PaddedNumber(int n, int width);

// The number a key's field of decimal digits writes ("07" is 7); digits
// holds nothing else (the key's shape was checked).
int KeyFieldNumber(TextView digits);

}  // namespace calendar
