// The board's pages called as functions: a request, a response over an
// exchange in memory, a store of their own and a clock set to a fixed time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "board/pages.h"
#include "expected_pages.h"
#include "store/sqlite_handle.h"
#include "store/sqlite_store.h"
#include "test_exchange.h"
#include "test_text.h"

using namespace calendar;

namespace {

class FixedClock : public Clock {
 public:
  FixedClock(long long now, LocalDate today) : now_(now), today_(today) {}
  long long Now() const override { return now_; }
  LocalDate Today() const override { return today_; }

 private:
  long long now_;
  LocalDate today_;
};

class BoardPage : public testing::Test {
 protected:
  BoardPage() {
    std::string pattern = (std::filesystem::temp_directory_path() / "board-page-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    store_ = OpenSqliteStore(dir_ + "/calendar.mdb", "calendar.mdb");
  }
  ~BoardPage() override {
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
const FixedClock kMonthsLastSecond{1775001599, LocalDate{2026, 3, 31}};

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
// clock's local month, to its last second.
TEST_F(BoardPage, CurrentMonthIsTheClocksLocalMonth) {
  EXPECT_EQ(CurrentMonthKey(kMonthsLastSecond), U"202603");
  EXPECT_EQ(CurrentMonthKey(FixedClock(0, LocalDate{1999, 12, 31})), U"199912");
  EXPECT_EQ(CurrentMonthKey(FixedClock(0, LocalDate{2000, 1, 1})), U"200001");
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
  SaveDayEntry(U"19980720.dat", request_, [this]() -> CalendarStore& { return *store_; }, site_, kMonthsLastSecond,
               response_);
  EXPECT_EQ(store_->ReadDay(U"19980720.dat"), T("新しい"));
  const std::vector<Version> versions = store_->ListVersions({.date = Text(U"19980720.dat")});
  ASSERT_FALSE(versions.empty());
  EXPECT_EQ(versions.front().caldata, T("古い"));
  EXPECT_EQ(versions.front().changed_by, (ChangeOrigin{kMonthsLastSecond.Now(), U"192.0.2.7", U"editor"}));
  EXPECT_EQ(TitleOf(Output()), "1998年7月");
}

}  // namespace
