// The board's pages called as functions: a request, a response over an
// exchange in memory, a store of their own and a clock set to a fixed time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "board/pages.h"
#include "site/time_zone.h"
#include "end_to_end/expected_pages.h"
#include "store/sqlite_handle.h"
#include "store/sqlite_store.h"
#include "support/test_exchange.h"
#include "support/test_text.h"

using namespace calendar;

namespace {

class FixedClock : public Clock {
 public:
  explicit FixedClock(long long now) : now_(now) {}
  long long Now() const override { return now_; }

 private:
  long long now_;
};

class BoardPage : public testing::Test {
 protected:
  BoardPage() {
    std::string pattern = (std::filesystem::temp_directory_path() / "board-page-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    store_ = OpenSqliteStore(dir_ + "/calendar.mdb", "calendar.mdb");
    UseTimeZone("UTC");
  }
  ~BoardPage() override {
    UseTimeZone(std::nullopt);
    store_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::string Output() const {
    std::string out;
    for (const std::string& write : exchange_.writes) out += write;
    return out;
  }

  std::string dir_;
  std::unique_ptr<CalendarStore> store_;
  const SiteSettings site_ = DefaultSiteSettings();
  MemoryExchange exchange_;
  RequestContext request_{exchange_};
  Text script_name_ = T(kScript);
  Response response_{exchange_, script_name_};
};

// 31 March 2026, 23:59:59 UTC, one second before the month turns.
const FixedClock kMonthsLastSecond{1775001599};

TEST_F(BoardPage, MonthPageIsTheWholeResponse) {
  store_->SaveDay(U"19980720.dat", T("海の日\nです"), ChangeOrigin{});
  ShowMonth(U"199807", *store_, site_, kMonthsLastSecond, response_);
  std::vector<MonthDay> days = EmptyDays(3, 31);  // 1 July 1998 was a Wednesday
  days[19].text = "海の日<BR>です";
  EXPECT_EQ(Output(), MonthPage("1998年7月", "199807", "199806", "199808", days));
}

// Each day's line is its entry as stored, converted once: no row and Null
// show "<BR>", "" shows nothing, a key that only starts like a day's is no
// day's, line feeds become "<BR>" (carriage returns stay), and what CP932
// cannot carry, a malformed byte included, is a reference.
TEST_F(BoardPage, MonthPageShowsEachStoredEntry) {
  {
    SqliteDatabase db(dir_ + "/calendar.mdb", "calendar.mdb");
    db.Execute(
        "CREATE TABLE Calendar (\"Date\" TEXT NOT NULL, caldata TEXT);"
        "CREATE UNIQUE INDEX CalendarDate ON Calendar (\"Date\");"
        "INSERT INTO Calendar VALUES ('19980701.dat', NULL), ('19980702.dat', ''),"
        "('19980703.dat', 'a' || char(13) || char(10) || 'b' || char(10) || char(10)),"
        "('19980704.dat', '海' || char(128512) || CAST(X'FF41' AS TEXT)),"
        "('19980705.datx', 'not a day'), ('19980706.dat', 'ｶﾞ&<b>'), ('19980732.dat', 'no day')");
  }
  ShowMonth(U"199807", *store_, site_, kMonthsLastSecond, response_);
  std::vector<MonthDay> days = EmptyDays(3, 31);
  days[1].text = "";
  days[2].text = "a\r<BR>b<BR><BR>";
  days[3].text = "海&#128512;&#65533;A";
  days[5].text = "ｶﾞ&<b>";
  EXPECT_EQ(Output(), MonthPage("1998年7月", "199807", "199806", "199808", days));
}

// The month shown for no month, or one outside the four-digit years, is the
// clock's month in the time zone in place, to its last second.
TEST_F(BoardPage, CurrentMonthIsTheClocksMonthInTheZone) {
  const struct {
    const char* zone;
    long long now;
    std::u32string month;
  } cases[] = {
      {"UTC", 1775001599, U"202603"},         // 2026-03-31T23:59:59Z
      {"UTC", 1775001600, U"202604"},
      {"UTC", 946684799, U"199912"},          // 1999-12-31T23:59:59Z
      {"UTC", 1769871600, U"202601"},         // 2026-01-31T15:00:00Z
      {"Asia/Tokyo", 1769871600, U"202602"},  // 2026-02-01T00:00:00+09:00
      {"Asia/Tokyo", 1769871599, U"202601"},
  };
  for (const auto& c : cases) {
    UseTimeZone(c.zone);
    EXPECT_EQ(CurrentMonthKey(FixedClock(c.now)), c.month) << c.zone << " " << c.now;
  }
  UseTimeZone("UTC");
  for (TextView month : {U"000001", U"000000", U"999913"}) {
    exchange_.writes.clear();
    ShowMonth(month, *store_, site_, kMonthsLastSecond, response_);
    EXPECT_EQ(TitleOf(Output()), "2026年3月") << ToUtf8(month);
    EXPECT_NE(Output().find("?month=202602>"), std::string::npos) << ToUtf8(month);
    EXPECT_NE(Output().find("?month=202604>"), std::string::npos) << ToUtf8(month);
  }
}

// A save records who saved at the clock's time, then shows the day's month.
TEST_F(BoardPage, SaveIsDatedByTheClock) {
  request_.REMOTE_ADDR = U"192.0.2.7";
  request_.REMOTE_USER = U"editor";
  request_.fields = {{U"hidden", U"19980720.dat"}, {U"S1", T("新しい")}};
  store_->SaveDay(U"19980720.dat", T("古い"), ChangeOrigin{});
  SaveDayEntry(U"19980720.dat", request_, [this]() -> CalendarStore& { return *store_; }, site_, ViewOf(site_),
               kMonthsLastSecond, response_);
  EXPECT_EQ(store_->ReadDay(U"19980720.dat"), T("新しい"));
  const std::vector<Version> versions = store_->ListVersions({.date = Text(U"19980720.dat")});
  ASSERT_FALSE(versions.empty());
  EXPECT_EQ(versions.front().caldata, T("古い"));
  EXPECT_EQ(versions.front().changed_by, (ChangeOrigin{kMonthsLastSecond.Now(), U"192.0.2.7", U"editor"}));
  EXPECT_EQ(TitleOf(Output()), "1998年7月");
}

// With Japan's holidays on, a holiday's weekday is red as a Sunday's (a
// Saturday's too) and its name follows the entry; off, the page is as ever.
TEST_F(BoardPage, HolidaysMarkTheirDaysOnlyWhenTheSiteShowsThem) {
  store_->SaveDay(U"20260112.dat", T("成人式\n会場"), ChangeOrigin{});
  store_->SaveDay(U"20260113.dat", T("平日"), ChangeOrigin{});
  std::vector<MonthDay> plain = EmptyDays(4, 31);  // 1 January 2026 was a Thursday
  plain[11].text = "成人式<BR>会場";
  plain[12].text = "平日";
  std::vector<MonthDay> marked = plain;
  marked[0] = {"<font color=#ff0000>木</font>", "<font color=#ff0000>元日</font>"};
  marked[11] = {"<font color=#ff0000>月</font>", "成人式<BR>会場<BR><font color=#ff0000>成人の日</font>"};
  SiteSettings japan = DefaultSiteSettings();
  japan.holidays = SiteHolidays::kJapan;
  for (const auto& [site, days] : {std::pair{DefaultSiteSettings(), plain}, std::pair{japan, marked}}) {
    exchange_.writes.clear();
    ShowMonth(U"202601", *store_, site, kMonthsLastSecond, response_);
    EXPECT_EQ(Output(), MonthPage("2026年1月", "202601", "202512", "202602", days));
  }
  // A holiday on a Saturday: 2021-03-20, 春分の日.
  exchange_.writes.clear();
  ShowMonth(U"202103", *store_, japan, kMonthsLastSecond, response_);
  EXPECT_NE(Utf8(Output()).find("<td><font color=#ff0000>土</font>\r\n<td>\r\n<font color=#ff0000>春分の日</font>"),
            std::string::npos);
}

// The site's title, maintainer and generator reach the pages; markup in the
// title is written as text, and a character CP932 lacks as a reference.
TEST_F(BoardPage, SiteTextReachesThePages) {
  SiteSettings site = DefaultSiteSettings();
  site.title = "<b>山田&Co</b> \"掲示板\" 🙂";
  site.maintainer_name = "山田 太郎";
  site.maintainer_address = "taro@example.jp";
  site.generator_address = "https://board.example.jp/";
  ShowMonth(U"202601", *store_, site, kMonthsLastSecond, response_);
  ShowDayEditor(U"20260101.dat", *store_, site, response_);
  const std::string page = Utf8(Output());
  EXPECT_NE(page.find("<CENTER><Big><Big>&lt;b&gt;山田&amp;Co&lt;/b&gt; \"掲示板\" &#128578;</big></big>\r\n"),
            std::string::npos);
  for (const char* part : {"<META NAME=GENERATOR Content=FENWRIT by https://board.example.jp/>",
                           "By <A HREF=Mailto:taro@example.jp>山田 太郎</A></H6>\r\n</BODY>"}) {
    size_t first = page.find(part);
    EXPECT_NE(first, std::string::npos) << part;
    EXPECT_NE(page.find(part, first + 1), std::string::npos) << part << " (the editor)";
  }
}

}  // namespace
