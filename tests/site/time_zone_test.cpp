/*
 * Tests the process-wide zone switch. UseTimeZone selects a zone by name, or with nullopt goes
 * back to the zone the process started in. CivilTimeAt then turns Unix seconds into a civil time
 * with weekday and UTC offset in that zone. TimeZoneProblem reports a reason for each name
 * UseTimeZone refuses with a Failure.
 */
#include "site/time_zone.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/failure.h"

using namespace calendar;

namespace {

// Each test leaves the process in the zone it started with.
class TimeZoneTest : public ::testing::Test {
 protected:
  void TearDown() override { UseTimeZone(std::nullopt); }
};

// Formats the civil time, then w with the weekday number (0 for Sunday, as the New York cases
// show) and the signed offset in seconds.
std::string Show(const CivilTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d w%d %+ld", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.weekday, t.utc_offset_seconds);
  return text;
}

// 2024-01-31 15:00:00 UTC is midnight of February 1 in Tokyo.
constexpr long long kTokyoNewMonth = 1706713200;

TEST_F(TimeZoneTest, TokyoBeginsTheNextMonthAtThreeInTheAfternoonUtc) {
  UseTimeZone("UTC");
  EXPECT_EQ(Show(CivilTimeAt(kTokyoNewMonth)), "2024-01-31 15:00:00 w3 +0");
  UseTimeZone("Asia/Tokyo");
  // One second earlier is still the previous day: 32400 seconds is a nine-hour offset, so 15:00
  // UTC is local midnight.
  EXPECT_EQ(Show(CivilTimeAt(kTokyoNewMonth - 1)), "2024-01-31 23:59:59 w3 +32400");
  EXPECT_EQ(Show(CivilTimeAt(kTokyoNewMonth)), "2024-02-01 00:00:00 w4 +32400");
  // The year's last day, too: 2025-12-31 15:00 UTC.
  EXPECT_EQ(Show(CivilTimeAt(1767193200)), "2026-01-01 00:00:00 w4 +32400");
}

TEST_F(TimeZoneTest, NewYorkAroundItsClockChanges) {
  UseTimeZone("America/New_York");
  // Around each change the offset steps between -18000 and -14400 seconds, five and four hours
  // behind UTC.
  const std::pair<long long, const char*> cases[] = {
      {1710053999, "2024-03-10 01:59:59 w0 -18000"},  // the last second of standard time
      {1710054000, "2024-03-10 03:00:00 w0 -14400"},  // 02:00 never happens
      {1730613599, "2024-11-03 01:59:59 w0 -14400"},
      {1730613600, "2024-11-03 01:00:00 w0 -18000"},  // 01:00 to 02:00 happens twice
      {4118097600, "2100-07-01 00:00:00 w4 -14400"},  // past the zone file's table: its rule
  };
  for (const auto& [seconds, civil] : cases) EXPECT_EQ(Show(CivilTimeAt(seconds)), civil) << seconds;
}

TEST_F(TimeZoneTest, RefusesWhatIsNoZoneName) {
  // Refused forms include absolute paths, a . or .. or empty segment, a trailing slash, a bare
  // directory, a non-zone file, a POSIX rule, a leading colon, a control character and non-ASCII
  // letters.
  for (const char* name : {"", "/etc/localtime", "/usr/share/zoneinfo/Asia/Tokyo", "../zoneinfo/Asia/Tokyo",
                           "Asia/../Asia/Tokyo", "Asia/./Tokyo", "Asia//Tokyo", "Asia/Tokyo/", "Asia/Nowhere",
                           "Asia", "zone.tab", "JST-9", ":Asia/Tokyo", "Asia/Tokyo\n", "Asia/Tōkyō"}) {
    EXPECT_TRUE(TimeZoneProblem(name).has_value()) << name;
    EXPECT_THROW(UseTimeZone(std::string(name)), Failure) << name;
  }
  EXPECT_FALSE(TimeZoneProblem("Asia/Tokyo").has_value());
  EXPECT_FALSE(TimeZoneProblem("Etc/GMT+9").has_value());
}

TEST_F(TimeZoneTest, NoZoneRestoresTheStartingOne) {
  // TZ may be unset at the start. The test records either state and checks that
  // UseTimeZone(nullopt) restores exactly it, unset included, along with the same civil time.
  const char* before = std::getenv("TZ");
  const std::optional<std::string> starting = before ? std::optional<std::string>(before) : std::nullopt;
  const CivilTime local = CivilTimeAt(kTokyoNewMonth);
  UseTimeZone("Pacific/Kiritimati");
  EXPECT_EQ(CivilTimeAt(kTokyoNewMonth).utc_offset_seconds, 14 * 3600);
  UseTimeZone(std::nullopt);
  const char* after = std::getenv("TZ");
  EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, starting);
  EXPECT_EQ(Show(CivilTimeAt(kTokyoNewMonth)), Show(local));
}

}  // namespace
