// A FastCGI process keeps its last month page and sends it again while
// nothing it was made from changed: every change shows on the very next
// request. The kept process is a FastCGI responder; "another process" is a
// CGI run of the same program on the same file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/cgi_runner.h"
#include "end_to_end/expected_pages.h"
#include "reliability/board_probe.h"
#include "store/sqlite_handle.h"

namespace {

void Save(RequestRunner& runner, const std::string& day_key, const std::string& text) {
  const std::string body = EditorSubmission(day_key, text);
  ASSERT_EQ(runner.Run(PostEnv(body), body).exit_status, 0);
}

// page with every from replaced by to.
std::string Replaced(std::string page, const std::string& from, const std::string& to) {
  for (size_t at = page.find(from); at != std::string::npos; at = page.find(from, at + to.size())) {
    page.replace(at, from.size(), to);
  }
  return page;
}

TEST(KeptMonthPage, EachChangeShowsAtOnce) {
  if (!BoardDirectory().database_url().empty()) GTEST_SKIP() << "the SQLite store's content version";
  BoardDirectory dir;
  const std::unique_ptr<RequestRunner> kept = MakeRunner(RunMode::kFastCgi, dir.program());
  const std::unique_ptr<RequestRunner> other = MakeRunner(RunMode::kCgi, dir.program());
  std::vector<MonthDay> days = EmptyDays(3, 31);
  std::string title = Cp932("カレンダー形式掲示板(ADO ZOKRAN)");
  auto expect_month = [&](const std::string& why, const std::string& script = kScript) {
    const std::string page = MonthPage("1998年7月", "199807", "199806", "199808", days);
    // Twice: the first may make the page, the second is then the kept one.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(kept->Run(With(GetEnv("month=199807"), "SCRIPT_NAME", script)).output,
                Replaced(Replaced(page, Cp932("カレンダー形式掲示板(ADO ZOKRAN)"), title), Cp932(kScript),
                         Cp932(script)))
          << why;
    }
  };
  expect_month("first");

  Save(*other, "19980701.dat", "another process");
  days[0].text = "another process";
  expect_month("another process's save");

  std::ofstream(dir.path() + "/calendar.conf") << "title=Another title\n";
  title = "Another title";
  expect_month("a changed setting");

  // A copy with another text, moved into the file's place.
  const std::string copy = dir.path() + "/copy.mdb";
  std::filesystem::copy_file(dir.database(), copy);
  calendar::SqliteDatabase(copy, "copy.mdb").Execute("UPDATE Calendar SET caldata = 'copy' WHERE \"Date\" = '19980701.dat'");
  ASSERT_EQ(std::rename(copy.c_str(), dir.database().c_str()), 0);
  days[0].text = "copy";
  expect_month("a replaced file");

  Save(*kept, "19980702.dat", "own");
  days[1].text = "own";
  expect_month("the process's own save");

  expect_month("another address", "/other/calendar.cgi");
  expect_month("the address back");

  EXPECT_EQ(kept->Run(GetEnv("month=199808")).output,
            Replaced(MonthPage("1998年8月", "199808", "199807", "199809", EmptyDays(6, 31)),
                     Cp932("カレンダー形式掲示板(ADO ZOKRAN)"), title));
  expect_month("another month between");
}

// A copy written over the file in place (the same inode) whose header
// change counter equals the file's, as a restore with cp -p can leave it:
// SQLite alone would keep its cached pages, and the kept process's next save
// would write them back over the restore.
TEST(KeptMonthPage, AFileOverwrittenInPlaceWithTheSameCounterShowsAtOnce) {
  if (!BoardDirectory().database_url().empty()) GTEST_SKIP() << "the SQLite store's file";
  BoardDirectory dir;
  const std::unique_ptr<RequestRunner> kept = MakeRunner(RunMode::kFastCgi, dir.program());
  Save(*kept, "19980701.dat", "live");
  std::vector<MonthDay> days = EmptyDays(3, 31);
  days[0].text = "live";
  auto month = [&] { return MonthPage("1998年7月", "199807", "199806", "199808", days); };
  ASSERT_EQ(kept->Run(GetEnv("month=199807")).output, month());

  auto counter_of = [](const std::string& bytes) { return bytes.substr(24, 4); };
  auto file_bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string copy = dir.path() + "/copy.mdb";
  std::filesystem::copy_file(dir.database(), copy);
  calendar::SqliteDatabase(copy, "copy.mdb").Execute("UPDATE Calendar SET caldata = 'copy' WHERE \"Date\" = '19980701.dat'");
  std::string bytes = file_bytes(copy);
  const std::string live = file_bytes(dir.database());
  ASSERT_NE(counter_of(bytes), counter_of(live));
  bytes.replace(24, 4, counter_of(live));
  bytes.replace(92, 4, counter_of(live));  // the schema's "valid for" copy of the counter
  ASSERT_EQ(bytes.size(), live.size());
  {
    std::ofstream in_place(dir.database(), std::ios::binary | std::ios::in | std::ios::out);
    in_place.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const struct timespec kept_times[2] = {{978307200, 0}, {978307200, 0}};  // the backup's, as cp -p keeps them
  ASSERT_EQ(utimensat(AT_FDCWD, dir.database().c_str(), kept_times, 0), 0);

  days[0].text = "copy";
  EXPECT_EQ(kept->Run(GetEnv("month=199807")).output, month());
  Save(*kept, "19980702.dat", "after the restore");
  std::vector<StoredRow> rows = BoardRows(dir);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].caldata, "copy");
  EXPECT_EQ(rows[1].caldata, "after the restore");
}

}  // namespace
