/*
 * Tests the date helpers. Out-of-range months roll into neighbouring years within years 1 to 9999.
 * Month lengths follow the Gregorian leap rules. Weekday and day-number conversions are checked
 * against a day-by-day count across every four-digit year. Day keys in yyyymmdd.dat form and
 * six-digit month keys are parsed and written back in both byte and text forms.
 */
#include "base/calendar_date.h"

#include <gtest/gtest.h>

using namespace calendar;

namespace {

TEST(CalendarDate, RollsMonthsIntoNeighbouringYears) {
  struct Case {
    int year, month;
    std::optional<std::pair<int, int>> rolled;
  } cases[] = {
      {1998, 7, {{1998, 7}}},   {1998, 13, {{1999, 1}}}, {1998, 0, {{1997, 12}}}, {1998, 99, {{2006, 3}}},
      {0, 13, {{1, 1}}},        {0, 12, std::nullopt},    {0, 1, std::nullopt},     {0, 0, std::nullopt},
      {9999, 12, {{9999, 12}}}, {9999, 13, std::nullopt},
  };
  // Worked case: month 99 of 1998 is 8 years and 3 months on, giving 2006-03. Month 0 gives the
  // previous December. Year 0 is accepted only when rolling lands in year 1, and 9999-13 has
  // nowhere to go.
  for (const Case& c : cases) {
    auto m = RollMonth(c.year, c.month);
    ASSERT_EQ(m.has_value(), c.rolled.has_value()) << c.year << "-" << c.month;
    if (m) {
      EXPECT_EQ(std::make_pair(m->year, m->month), *c.rolled) << c.year << "-" << c.month;
    }
  }
}

TEST(CalendarDate, NeighboursStopAtTheEndsOfFourDigitYears) {
  EXPECT_EQ(MonthKeyOf(NextMonth({1998, 12})), U"199901");
  EXPECT_EQ(MonthKeyOf(PreviousMonth({1998, 1})), U"199712");
  // Neighbours clamp at the ends: before 0001-01 stays 000101, and after 9999-12 stays 999912.
  EXPECT_EQ(MonthKeyOf(PreviousMonth({1, 1})), U"000101");
  EXPECT_EQ(MonthKeyOf(NextMonth({9999, 12})), U"999912");
}

TEST(CalendarDate, MonthLengths) {
  EXPECT_EQ(DaysInMonth({2000, 2}), 29);
  EXPECT_EQ(DaysInMonth({1999, 2}), 28);
  // 1900 is divisible by 100 but not by 400, so it has no 29 February; 2000 is divisible by 400
  // and does.
  EXPECT_EQ(DaysInMonth({1900, 2}), 28);
  EXPECT_EQ(DaysInMonth({2004, 2}), 29);
  EXPECT_EQ(DaysInMonth({1998, 7}), 31);
  EXPECT_EQ(DaysInMonth({1998, 9}), 30);
}

// Walks every day from 0001-01-01 (a Monday) to 9999-12-31, so that the
// weekday formula and the day count agree with counting, both ways.
TEST(CalendarDate, WeekdaysAndDayCountsAgreeWithCountingDays) {
  // Weekday numbers run 0 for Sunday to 6 for Saturday; the count starts from Monday for
  // 0001-01-01.
  int expected = 1;
  // ASSERT stops the walk at the first mismatch, which keeps a wrong formula from reporting
  // millions of failures.
  long long days = DaysFromCivil(DayKey{1, 1, 1});
  for (int y = 1; y <= 9999; ++y) {
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= DaysInMonth({y, m}); ++d) {
        const DayKey day{y, m, d};
        ASSERT_EQ(Weekday(day), expected) << y << "-" << m << "-" << d;
        ASSERT_EQ(DaysFromCivil(day), days) << y << "-" << m << "-" << d;
        ASSERT_EQ(CivilFromDays(days), day) << days;
        // The modulo wraps Saturday, 6, back to Sunday, 0.
        expected = (expected + 1) % 7;
        ++days;
      }
    }
  }
  // Pins the day numbering to 1970-01-01 as day 0; the loop alone checks only consecutiveness.
  EXPECT_EQ(DaysFromCivil(DayKey{1970, 1, 1}), 0);
  EXPECT_EQ(Weekday(DayKey{1998, 7, 5}), 0);
  EXPECT_EQ(Weekday(DayKey{2000, 1, 1}), 6);
}

// Each key's fields, whether they name a day, and the key written back.
TEST(DayKey, ParsesFormatsAndTellsRealDays) {
  struct Case {
    std::string_view key;
    std::optional<DayKey> fields;
    bool real;
  } cases[] = {
      {"19980720.dat", DayKey{1998, 7, 20}, true},
      {"00010101.dat", DayKey{1, 1, 1}, true},
      {"99991231.dat", DayKey{9999, 12, 31}, true},
      {"20000229.dat", DayKey{2000, 2, 29}, true},   // a leap year by 400
      {"20040229.dat", DayKey{2004, 2, 29}, true},   // by 4
      {"19000229.dat", DayKey{1900, 2, 29}, false},  // no leap year by 100
      {"19990229.dat", DayKey{1999, 2, 29}, false},
      {"19980430.dat", DayKey{1998, 4, 30}, true},
      {"19980431.dat", DayKey{1998, 4, 31}, false},
      {"19980131.dat", DayKey{1998, 1, 31}, true},
      {"19980132.dat", DayKey{1998, 1, 32}, false},
      {"19980700.dat", DayKey{1998, 7, 0}, false},
      {"19981301.dat", DayKey{1998, 13, 1}, false},
      {"19980001.dat", DayKey{1998, 0, 1}, false},
      {"00000101.dat", DayKey{0, 1, 1}, false},
      {"19980720", std::nullopt, false},
      {"19980720.DAT", std::nullopt, false},
      {"19980720.txt", std::nullopt, false},
      {"1998072.dat", std::nullopt, false},
      {"199807200.dat", std::nullopt, false},
      {"1998-7-20.dat", std::nullopt, false},
      {"1998072a.dat", std::nullopt, false},
      {" 9980720.dat", std::nullopt, false},
      {"19980720.dat ", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const Text text = FromUtf8(std::string(c.key));
    const std::optional<DayKey> from_bytes = ParseDayKey(c.key);
    // Byte and text forms of each key must agree.
    const std::optional<DayKey> from_text = ParseDayKey(TextView(text));
    EXPECT_EQ(from_bytes, c.fields) << c.key;
    EXPECT_EQ(from_text, c.fields) << c.key;
    EXPECT_EQ(IsDayKey(text), c.fields.has_value()) << c.key;
    if (!from_bytes) continue;
    EXPECT_EQ(IsRealDay(*from_bytes), c.real) << c.key;
    // Written back, each parsed key must equal its input, and Digits must be its first eight
    // characters.
    EXPECT_EQ(from_bytes->ToBytes(), c.key);
    EXPECT_EQ(from_bytes->ToText(), text);
    EXPECT_EQ(from_bytes->Digits(), c.key.substr(0, 8));
  }
  // A day's key as the month page and the feeds write it.
  EXPECT_EQ((DayKey{1998, 7, 5}.ToText()), U"19980705.dat");
  // Years below 1000 are zero-padded to four digits: year 12 writes as 0012.
  EXPECT_EQ((DayKey{12, 3, 4}.ToBytes()), "00120304.dat");
}

TEST(DayKey, MonthKeysRollAsTheMonthPageShowsThem) {
  struct Case {
    TextView key;
    std::optional<CalendarMonth> month;
  } cases[] = {
      {U"199807", CalendarMonth{1998, 7}}, {U"199800", CalendarMonth{1997, 12}}, {U"199813", CalendarMonth{1999, 1}},
      {U"000101", CalendarMonth{1, 1}},    {U"000100", std::nullopt},             {U"999913", std::nullopt},
      {U"19987", std::nullopt},            {U"1998070", std::nullopt},            {U"1998-7", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseMonthKey(c.key), c.month) << ToUtf8(c.key);
    // IsMonthKey checks shape only: 000100 and 999913 are month keys, yet ParseMonthKey gives
    // nothing because rolling leaves years 1 to 9999.
    EXPECT_EQ(IsMonthKey(c.key), c.key.size() == 6 && c.key != U"1998-7") << ToUtf8(c.key);
  }
  EXPECT_EQ(MonthKeyOf({12, 3}), U"001203");
}

}  // namespace
