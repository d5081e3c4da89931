/*
 * Checks ParseIsoTime and FormatLocalTime against fixed local zones. A LocalZone object sets TZ
 * for as long as it lives and puts back the previous value when it is destroyed. Accepted texts
 * must give epoch seconds, read as local time when they carry no offset. Refused texts must throw
 * a Failure numbered kFailureUsage. Formatting must print the offset in force at that instant, so
 * a formatted time parses back to the same second.
 */
#include "base/iso_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include "admin/admin_command.h"
#include "base/failure.h"

using namespace calendar;

namespace {

// Sets the local time zone for one test (POSIX rules, so no zone files are needed).
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    // Keeps the caller's TZ, if any, so the destructor can restore it or unset it when there was
    // none.
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // setenv alone does not change the zone the C time functions use; tzset makes them reread TZ.
    tzset();
  }
  ~LocalZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

constexpr long long k20261213Utc = 1797120000;  // 2026-12-13T00:00:00Z

TEST(IsoTime, ReadsDatesTimesAndOffsets) {
  LocalZone zone("JST-9");
  struct Case {
    const char* text;
    long long time;
  } cases[] = {
      {"2026-12-13", k20261213Utc - 9 * 3600},
      {"2026-12-13T10:00:00", k20261213Utc + 3600},
      {"2026-12-13T10:00", k20261213Utc + 3600},
      {"2026-12-13 10:00:00", k20261213Utc + 3600},
      {"2026-12-13T10:00:00.75", k20261213Utc + 3600},
      {"2026-12-13T10:00:00Z", k20261213Utc + 10 * 3600},
      {"2026-12-13T10:00:00+09:00", k20261213Utc + 3600},
      {"2026-12-13T10:00:00+0900", k20261213Utc + 3600},
      {"2026-12-13T10:00:00-05", k20261213Utc + 15 * 3600},
      {"2026-12-13T10:00:00+05:30", k20261213Utc + 10 * 3600 - 5 * 3600 - 1800},
      {"1970-01-01T00:00:00Z", 0},
      {"2024-02-29T23:59:59Z", 1709251199},
  };
  // Example: "2026-12-13T10:00:00" in JST-9 is 01:00Z, so k20261213Utc + 3600. A bare date is
  // local midnight, 15:00Z the day before, so k20261213Utc - 9 * 3600. ".75" is dropped, and
  // "+05:30" makes 10:00 become 04:30Z.
  for (const Case& c : cases) EXPECT_EQ(ParseIsoTime(c.text), c.time) << c.text;
}

TEST(IsoTime, RefusesWhatIsNoTime) {
  LocalZone zone("JST-9");
  for (const char* text : {"", "2026", "2026-12", "20261213", "2026-13-01", "2026-02-29", "2026-12-32", "2026-12-13T",
                           "2026-12-13T24:00", "2026-12-13T10", "2026-12-13T10:60", "2026-12-13T10:00:61",
                           "2026-12-13T10:00:00.", "2026-12-13T10:00:00+9", "2026-12-13T10:00:00+09:", "2026-12-13x",
                           "2026-12-13T10:00:00Zx", "-2026-12-13", "0000-01-01", "yesterday"}) {
    // Each text must throw; ADD_FAILURE marks any text that parses without one.
    try {
      ParseIsoTime(text);
      ADD_FAILURE() << "accepted \"" << text << "\"";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), kFailureUsage) << text;
    }
  }
}

// Local times follow the zone's rules, summer time included, and print with
// the offset they had.
TEST(IsoTime, LocalTimeFollowsTheZone) {
  // Summer time runs from the second Sunday of March to the first Sunday of November. So 10:00 in
  // December is UTC-5 (15:00Z) and 10:00 in July is UTC-4 (14:00Z).
  LocalZone zone("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(ParseIsoTime("2026-12-13T10:00:00"), k20261213Utc + 15 * 3600);
  EXPECT_EQ(ParseIsoTime("2026-07-01T10:00:00"), ParseIsoTime("2026-07-01T14:00:00Z"));
  EXPECT_EQ(FormatLocalTime(k20261213Utc + 15 * 3600), "2026-12-13T10:00:00-05:00");
  EXPECT_EQ(FormatLocalTime(ParseIsoTime("2026-07-01T14:00:00Z")), "2026-07-01T10:00:00-04:00");
  // A second LocalZone nests inside the first: india is destroyed first and restores the EST
  // rules, then zone restores the original TZ.
  LocalZone india("IST-5:30");
  EXPECT_EQ(FormatLocalTime(k20261213Utc), "2026-12-13T05:30:00+05:30");
  EXPECT_EQ(ParseIsoTime(FormatLocalTime(1797130000)), 1797130000);
}

}  // namespace
