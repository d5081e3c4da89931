// The history of entries as saves made through the built program leave it:
// address and login name from the CGI environment, one version per change.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <thread>

#include "support/cgi_runner.h"
#include "base/failure.h"
#include "reliability/board_probe.h"
#include "store/store_location.h"

using namespace calendar;

namespace {

// Posts text (ASCII letters, digits and blanks) for day_key from address, with
// the web server's login name user (none when empty).
CgiResult SaveFrom(const BoardDirectory& dir, const std::string& day_key, const std::string& text,
                   const std::string& address, const std::string& user = "") {
  std::string body = "hidden=" + day_key + "&S1=" + text;
  std::replace(body.begin(), body.end(), ' ', '+');
  return RunCgi(dir.program(), With(With(PostEnv(body), "REMOTE_ADDR", address), "REMOTE_USER", user), body);
}

// The store dir's program uses: its SQLite file or its PostgreSQL schema.
std::unique_ptr<CalendarStore> OpenBoardStore(const BoardDirectory& dir) {
  return OpenStore(StoreLocation::Of(dir.database_url().empty() ? dir.database() : dir.database_url()), "cgi_tests");
}

Text T(const std::string& utf8) { return FromUtf8(utf8); }

std::string Shown(const std::optional<Text>& text) { return text ? ToUtf8(*text) : "<Null>"; }

TEST(HistoryCgi, SavesRecordTheReplacedTextWithAddressAndUser) {
  BoardDirectory dir;
  const long long before = std::time(nullptr);
  struct Step {
    const char* text;
    const char* address;
    const char* user;
  } steps[] = {
      {"first", "192.0.2.10", ""},
      {"first", "192.0.2.11", ""},  // unchanged: no version
      {"second", "2001:db8::7", "alice"},
      {"", "192.0.2.12", "bob"},
      {"", "192.0.2.13", ""},  // already cleared: no version
      {"third", "192.0.2.14", ""},
  };
  for (const Step& s : steps) ASSERT_EQ(SaveFrom(dir, "19980720.dat", s.text, s.address, s.user).exit_status, 0);
  const long long after = std::time(nullptr);

  std::string shown;
  for (const Version& v : OpenBoardStore(dir)->ListVersions({})) {
    shown += ToUtf8(v.date) + " " + Shown(v.caldata) + " " + ToUtf8(v.changed_by.address) + " " +
             ToUtf8(v.changed_by.user) + "\n";
    EXPECT_GE(v.changed_by.time, before);
    EXPECT_LE(v.changed_by.time, after);
  }
  EXPECT_EQ(shown,
            "19980720.dat <Null> 192.0.2.14 \n"
            "19980720.dat second 192.0.2.12 bob\n"
            "19980720.dat first 2001:db8::7 alice\n"
            "19980720.dat <Null> 192.0.2.10 \n");
}

// Changes in a row from one address keep one version, the text from before
// them; a change from another address then starts a version of its own.
TEST(HistoryCgi, ChangesInARowFromOneAddressKeepOneVersion) {
  BoardDirectory dir;
  SaveFrom(dir, "19980720.dat", "kept", "192.0.2.1");
  for (const char* text : {"spam one", "spam two", "spam three"}) SaveFrom(dir, "19980720.dat", text, "198.51.100.66");
  SaveFrom(dir, "19980720.dat", "fixed", "192.0.2.1");
  std::string shown;
  for (const Version& v : OpenBoardStore(dir)->ListVersions({})) {
    shown += Shown(v.caldata) + " " + ToUtf8(v.changed_by.address) + "\n";
  }
  EXPECT_EQ(shown, "spam three 192.0.2.1\nkept 198.51.100.66\n<Null> 192.0.2.1\n");
}

// The month page and the editor read only the entries: with the history
// table replaced by one that fails when read, they are unchanged.
TEST(HistoryCgi, MonthAndEditorNeverReadTheHistory) {
  BoardDirectory dir;
  SaveFrom(dir, "19980720.dat", "one", "192.0.2.1");
  SaveFrom(dir, "19980720.dat", "two", "192.0.2.1");
  const std::string month = RunCgi(dir.program(), GetEnv("month=199807")).output;
  const std::string editor = RunCgi(dir.program(), GetEnv("date=19980720.dat")).output;
  ASSERT_TRUE(ExecuteOnBoardStore(dir, "DROP TABLE \"CalendarHistory\"; CREATE TABLE \"CalendarHistory\" (unreadable integer)"));
  EXPECT_THROW(OpenBoardStore(dir)->ListVersions({}), Failure) << "the table must fail when read";
  EXPECT_EQ(RunCgi(dir.program(), GetEnv("month=199807")).output, month);
  EXPECT_EQ(RunCgi(dir.program(), GetEnv("date=19980720.dat")).output, editor);
}

// Concurrent saves of one day each leave one version, and the versions chain:
// each holds the text the save before it wrote.
TEST(HistoryCgi, ConcurrentSavesEachLeaveOneVersionInOrder) {
  BoardDirectory dir;
  RunCgi(dir.program(), GetEnv(""));  // the database exists before the race
  constexpr int kWriters = 8;
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      SaveFrom(dir, "19980720.dat", "writer " + std::to_string(i), "192.0.2." + std::to_string(i));
    });
  }
  for (std::thread& t : writers) t.join();

  std::unique_ptr<CalendarStore> store = OpenBoardStore(dir);
  std::vector<Version> versions = store->ListVersions({});
  ASSERT_EQ(versions.size(), static_cast<size_t>(kWriters));
  std::reverse(versions.begin(), versions.end());  // oldest first
  EXPECT_EQ(versions.front().caldata, std::nullopt);
  std::vector<std::string> written;
  for (size_t i = 0; i < versions.size(); ++i) {
    // What change i wrote: the text the next change replaced, or the entry now.
    const std::string text = i + 1 < versions.size() ? Shown(versions[i + 1].caldata) : ToUtf8(store->ReadDay(T("19980720.dat")));
    EXPECT_EQ(text, "writer " + ToUtf8(versions[i].changed_by.address).substr(8)) << "version " << i;
    written.push_back(text);
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(std::unique(written.begin(), written.end()), written.end());
}

}  // namespace
