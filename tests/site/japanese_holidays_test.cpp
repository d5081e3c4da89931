#include "site/japanese_holidays.h"

#include <gtest/gtest.h>

#include "base/text.h"

using namespace calendar;

namespace {

std::string NameOf(int y, int m, int d) {
  const auto name = JapaneseHoliday(y, m, d);
  return name ? ToUtf8(*name) : "-";
}

// The years before the independent data set starts (it begins in 1970),
// the days its names differ on, and dates that are no dates. Every date
// from 1970 on is compared with the data set by holiday_data_check.
TEST(JapaneseHolidays, TheLawsEarlyYearsAndItsEdges) {
  struct Case {
    int y, m, d;
    const char* name;
  };
  const Case cases[] = {
      {1948, 5, 3, "-"},  // before the law took effect
      {1948, 7, 19, "-"},
      {1948, 9, 23, "秋分の日"},
      {1948, 11, 3, "文化の日"},
      {1949, 1, 1, "元日"},
      {1949, 1, 15, "成人の日"},
      {1949, 3, 21, "春分の日"},
      {1949, 4, 29, "天皇誕生日"},
      {1959, 4, 10, "結婚の儀"},
      {1965, 9, 15, "-"},
      {1966, 2, 11, "-"},
      {1966, 9, 15, "敬老の日"},
      {1966, 10, 10, "体育の日"},
      {1967, 2, 11, "建国記念の日"},
      {1969, 11, 24, "-"},  // a Sunday holiday before 1973 gives no day off
      {2019, 5, 1, "即位の日"},
      {2019, 10, 14, "体育の日"},  // renamed from 2020
      {2019, 10, 22, "即位礼正殿の儀"},
      {2020, 10, 12, "-"},  // moved to July for the Olympic Games
      {2023, 2, 30, "-"},
      {2023, 13, 1, "-"},
      {2100, 3, 20, "春分の日"},
      {2151, 3, 21, "-"},  // past the equinox formula's years
  };
  for (const Case& c : cases) EXPECT_EQ(NameOf(c.y, c.m, c.d), c.name) << c.y << "-" << c.m << "-" << c.d;
}

}  // namespace
