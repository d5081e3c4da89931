/*
 * Checks the date helpers behind month and day keys: rolling out-of-range months into neighbouring
 * years, stepping to adjacent months, month lengths, weekdays and key formatting. Results outside
 * the years 1 to 9999 are refused or clamped.
 */
#include "store/calendar_date.h"

#include <gtest/gtest.h>

using namespace calendar;

namespace {

TEST(CalendarDate, RollsMonthsIntoNeighbouringYears) {
  struct Case {
    int year, month;
    // Nullopt where rolling leaves years 1 to 9999; month 99 of 1998 is 98 months after January
    // 1998, which is March 2006.
    std::optional<std::pair<int, int>> rolled;
  } cases[] = {
      {1998, 7, {{1998, 7}}},   {1998, 13, {{1999, 1}}}, {1998, 0, {{1997, 12}}}, {1998, 99, {{2006, 3}}},
      {0, 13, {{1, 1}}},        {0, 12, std::nullopt},    {0, 1, std::nullopt},     {0, 0, std::nullopt},
      {9999, 12, {{9999, 12}}}, {9999, 13, std::nullopt},
  };
  for (const Case& c : cases) {
    auto m = RollMonth(c.year, c.month);
    // Presence is asserted first so that a missing value stops the case before it is dereferenced.
    ASSERT_EQ(m.has_value(), c.rolled.has_value()) << c.year << "-" << c.month;
    if (m) {
      EXPECT_EQ(std::make_pair(m->year, m->month), *c.rolled) << c.year << "-" << c.month;
    }
  }
}

TEST(CalendarDate, NeighboursStopAtTheEndsOfFourDigitYears) {
  EXPECT_EQ(MonthKeyOf(NextMonth({1998, 12})), U"199901");
  EXPECT_EQ(MonthKeyOf(PreviousMonth({1998, 1})), U"199712");
  EXPECT_EQ(MonthKeyOf(PreviousMonth({1, 1})), U"000101");
  EXPECT_EQ(MonthKeyOf(NextMonth({9999, 12})), U"999912");
}

TEST(CalendarDate, MonthLengths) {
  EXPECT_EQ(DaysInMonth({2000, 2}), 29);
  EXPECT_EQ(DaysInMonth({1999, 2}), 28);
  // 1900 divides by 100 but not 400, so it has no leap day.
  EXPECT_EQ(DaysInMonth({1900, 2}), 28);
  EXPECT_EQ(DaysInMonth({2004, 2}), 29);
  EXPECT_EQ(DaysInMonth({1998, 7}), 31);
  EXPECT_EQ(DaysInMonth({1998, 9}), 30);
}

// Walks every day from 0001-01-01 (a Monday) to 9999-12-31, so that the
// weekday formula agrees with counting.
TEST(CalendarDate, WeekdaysAgreeWithCountingDays) {
  // Weekday counts 0 as Sunday, so Monday starts at 1 and each day adds one, wrapping with % 7.
  int expected = 1;
  for (int y = 1; y <= 9999; ++y) {
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= DaysInMonth({y, m}); ++d) {
        ASSERT_EQ(Weekday(y, m, d), expected) << y << "-" << m << "-" << d;
        expected = (expected + 1) % 7;
      }
    }
  }
  EXPECT_EQ(Weekday(1998, 7, 5), 0);
  EXPECT_EQ(Weekday(2000, 1, 1), 6);
}

TEST(CalendarDate, Keys) {
  EXPECT_EQ(DayKeyOf({1998, 7}, 5), U"19980705.dat");
  // The year is padded to four digits and the month to two.
  EXPECT_EQ(MonthKeyOf({12, 3}), U"001203");
}

}  // namespace
