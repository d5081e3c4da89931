#include "site/japanese_holidays.h"

#include "base/calendar_date.h"

namespace calendar {

namespace {

// Days are counted from 1970-01-01.
using Days = long long;

Days DayOf(int y, int m, int d) { return DaysFromCivil(DayKey{y, m, d}); }

int WeekdayOf(Days day) { return Weekday(CivilFromDays(day)); }  // 0 = Sunday

const Days kLawStart = DayOf(1948, 7, 20);
const Days kSubstituteStart = DayOf(1973, 4, 12);
const Days kCitizensStart = DayOf(1985, 12, 27);
const Days kRulesOf2007 = DayOf(2007, 1, 1);

// Day of the month of the nth Monday of y-m.
int NthMonday(int y, int m, int n) {
  const int first = (8 - WeekdayOf(DayOf(y, m, 1))) % 7 + 1;
  return first + 7 * (n - 1);
}

// The standard approximation of an equinox day, in millionths of a day so
// that no rounding of binary fractions moves a day. 0 outside its years.
int EquinoxDay(int y, long long before_1980, long long from_1980, long long from_2100) {
  if (y < 1900 || y > 2150) return 0;
  const long long base = y < 1980 ? before_1980 : y < 2100 ? from_1980 : from_2100;
  // Integer division truncates toward zero, as the formula's int() does.
  const long long leap_shift = y < 1980 ? (y - 1983) / 4 : (y - 1980) / 4;
  return static_cast<int>((base + 242194LL * (y - 1980) - 1000000LL * leap_shift) / 1000000LL);
}
int VernalEquinoxDay(int y) { return EquinoxDay(y, 20835700, 20843100, 21851000); }
int AutumnalEquinoxDay(int y) { return EquinoxDay(y, 23258800, 23248800, 24248800); }

// The national holidays proper (and the two days of 2019 counted as such for
// the rules of the days between and after them), by date.
std::optional<TextView> NationalHoliday(Days day) {
  if (day < kLawStart) return std::nullopt;
  const DayKey date = CivilFromDays(day);
  const int y = date.year, m = date.month, d = date.day;
  switch (m) {
    case 1:
      if (d == 1) return U"元日";
      if (d == (y < 2000 ? 15 : NthMonday(y, 1, 2))) return U"成人の日";
      break;
    case 2:
      if (d == 11 && y >= 1967) return U"建国記念の日";
      if (d == 23 && y >= 2020) return U"天皇誕生日";
      break;
    case 3:
      if (d == VernalEquinoxDay(y)) return U"春分の日";
      break;
    case 4:
      if (d == 29) return y < 1989 ? U"天皇誕生日" : y < 2007 ? U"みどりの日" : U"昭和の日";
      break;
    case 5:
      if (d == 1 && y == 2019) return U"即位の日";
      if (d == 3) return U"憲法記念日";
      if (d == 4 && y >= 2007) return U"みどりの日";
      if (d == 5) return U"こどもの日";
      break;
    case 7:
      if (y == 2020) return d == 23 ? U"海の日" : d == 24 ? U"スポーツの日" : std::optional<TextView>();
      if (y == 2021) return d == 22 ? U"海の日" : d == 23 ? U"スポーツの日" : std::optional<TextView>();
      if (y >= 1996 && d == (y < 2003 ? 20 : NthMonday(y, 7, 3))) return U"海の日";
      break;
    case 8:
      if (y >= 2016 && d == (y == 2020 ? 10 : y == 2021 ? 8 : 11)) return U"山の日";
      break;
    case 9:
      if (y >= 1966 && d == (y < 2003 ? 15 : NthMonday(y, 9, 3))) return U"敬老の日";
      if (d == AutumnalEquinoxDay(y)) return U"秋分の日";
      break;
    case 10:
      if (d == 22 && y == 2019) return U"即位礼正殿の儀";
      if (y >= 1966 && y != 2020 && y != 2021 && d == (y < 2000 ? 10 : NthMonday(y, 10, 2)))
        return y < 2020 ? U"体育の日" : U"スポーツの日";
      break;
    case 11:
      if (d == 3) return U"文化の日";
      if (d == 23) return U"勤労感謝の日";
      break;
    case 12:
      if (d == 23 && y >= 1989 && y <= 2018) return U"天皇誕生日";
      break;
    default:
      break;
  }
  return std::nullopt;
}

// Days off set once by laws of their own; not national holidays, so no
// substitute or citizens' holiday follows from them.
std::optional<TextView> OneOffDayOff(Days day) {
  if (day == DayOf(1959, 4, 10)) return U"結婚の儀";
  if (day == DayOf(1989, 2, 24)) return U"大喪の礼";
  if (day == DayOf(1990, 11, 12)) return U"即位礼正殿の儀";
  if (day == DayOf(1993, 6, 9)) return U"結婚の儀";
  return std::nullopt;
}

bool IsNational(Days day) { return NationalHoliday(day).has_value(); }

// A national holiday on a Sunday gives the next day off (from 1973); from
// 2007 the next day that is no national holiday itself.
bool IsSubstituteHoliday(Days day) {
  if (day < kSubstituteStart) return false;
  if (day < kRulesOf2007) {
    const Days before = day - 1;
    return WeekdayOf(before) == 0 && IsNational(before);
  }
  for (Days before = day - 1; IsNational(before); --before)
    if (WeekdayOf(before) == 0) return true;
  return false;
}

// A day between two national holidays (from the end of 1985); until 2007
// not a Sunday.
bool IsCitizensHoliday(Days day) {
  if (day < kCitizensStart) return false;
  if (day < kRulesOf2007 && WeekdayOf(day) == 0) return false;
  return IsNational(day - 1) && IsNational(day + 1);
}

}  // namespace

std::optional<TextView> JapaneseHoliday(int year, int month, int day) {
  const DayKey key{year, month, day};
  if (!IsRealDay(key)) return std::nullopt;
  const Days date = DaysFromCivil(key);
  if (date < kLawStart) return std::nullopt;
  if (auto name = NationalHoliday(date)) return name;
  if (auto name = OneOffDayOff(date)) return name;
  if (IsSubstituteHoliday(date)) return U"振替休日";
  if (IsCitizensHoliday(date)) return U"国民の休日";
  return std::nullopt;
}

}  // namespace calendar
