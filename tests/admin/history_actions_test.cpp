/*
 * Tests the admin history commands, which list, show, revert and prune versions of days, against a
 * SQLite-backed CalendarStore in a temporary directory. Each command writes to a FILE* that
 * Captured turns into a string, so exact output lines can be compared. The fixture fixes TZ so
 * printed times carry a +09:00 offset. Fresh builds a store with three saves 60 seconds apart, the
 * last two from one address.
 */
#include "admin/history_actions.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <string>

#include "base/failure.h"
#include "store/revert.h"
#include "store/sqlite_store.h"

using namespace calendar;

namespace {

Text T(std::string_view utf8) { return FromUtf8(utf8); }

// What a function writes to a FILE*, as a string.
class Captured {
 public:
  // buffer_ and size_ are declared before file_, so their default values are set before
  // open_memstream starts updating them.
  Captured() : file_(open_memstream(&buffer_, &size_)) {}
  ~Captured() {
    // The stream is closed before the buffer is freed, because closing can still write to the
    // buffer and update it.
    std::fclose(file_);
    free(buffer_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    // Flushing makes open_memstream update buffer_ and size_ to cover everything written so far.
    std::fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

class HistoryActions : public testing::Test {
 protected:
  void SetUp() override {
    // "JST-9" means nine hours ahead of UTC. tzset makes the new TZ take effect for the time
    // formatting in the commands.
    setenv("TZ", "JST-9", 1);
    tzset();
    std::string pattern = (std::filesystem::temp_directory_path() / "calendar-history-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    Fresh();
  }
  void TearDown() override {
    // The store is released before its directory is removed, so the database file is closed first.
    store_.reset();
    std::filesystem::remove_all(dir_);
    unsetenv("TZ");
    tzset();
  }

  // A new store holding three changes, two of them from one address.
  void Fresh() {
    store_.reset();
    // Removing the previous file makes each call start from an empty store.
    std::filesystem::remove(dir_ + "/calendar.mdb");
    store_ = OpenSqliteStore(dir_ + "/calendar.mdb", "calendar.mdb");
    // 2026-12-13T10:00:00+09:00 and on.
    store_->SaveDay(T("20261213.dat"), T("Concert at 7\r\nbring tickets"), {1797123600, T("192.0.2.1"), T("alice")});
    store_->SaveDay(T("20261213.dat"), T("\x1b]0;owned\x07spam"), {1797123660, T("198.51.100.66"), T("")});
    store_->SaveDay(T("20261214.dat"), T("spam"), {1797123720, T("198.51.100.66"), T("")});
  }

  CalendarStore& store() { return *store_; }
  // An origin 3600 s after the first save, with an empty address, used for the changes the admin
  // tool makes.
  const ChangeOrigin admin_{1797127200, T(""), T("calendar-admin")};

 private:
  std::string dir_;
  std::unique_ptr<CalendarStore> store_;
};

TEST_F(HistoryActions, ListsVersionsNewestFirst) {
  Captured out;
  // An empty filter lists every version. An empty user prints as "-", and only the first line of
  // the replaced text is shown.
  EXPECT_EQ(ListHistory(store(), {}, out.file()), 0);
  EXPECT_EQ(out.text(),
            "VERSION  DAY           CHANGED AT                 ADDRESS        USER   LENGTH  replaced text\n"
            "3        20261214.dat  2026-12-13T10:02:00+09:00  198.51.100.66  -      (no entry)\n"
            "2        20261213.dat  2026-12-13T10:01:00+09:00  198.51.100.66  -      27  Concert at 7\n"
            "1        20261213.dat  2026-12-13T10:00:00+09:00  192.0.2.1      alice  (no entry)\n");
  Captured none;
  // A filter that matches no version prints a single line instead of the header.
  ListHistory(store(), {.address = T("203.0.113.1")}, none.file());
  EXPECT_EQ(none.text(), "No versions.\n");
}

// A version comes out whole; on a terminal its control characters show as escapes.
TEST_F(HistoryActions, ShowsOneVersionWhole) {
  // The version this save makes records the text it replaced, the spam, and ListVersions puts it
  // first as the newest.
  store().SaveDay(T("20261213.dat"), T("after"), admin_);
  const long long spam = store().ListVersions({}).front().id;
  for (bool terminal : {false, true}) {
    Captured out;
    EXPECT_EQ(ShowVersion(store(), T("20261213.dat"), spam, terminal, out.file()), 0);
    // Without a terminal the text is written byte for byte with no newline added. On a terminal,
    // control characters become \x escapes and a newline ends the output.
    EXPECT_EQ(out.text(), terminal ? "\\x1b]0;owned\\x07spam\n" : "\x1b]0;owned\x07spam");
  }
  Captured out;
  ShowVersion(store(), T("20261213.dat"), 2, true, out.file());
  // CR and LF stay unescaped on a terminal.
  EXPECT_EQ(out.text(), "Concert at 7\r\nbring tickets\n");
  // Version 2 belongs to another day and 99 does not exist; both must throw kFailureNoSuchVersion.
  for (auto [day, id] : {std::pair{"20261214.dat", 2LL}, {"20261213.dat", 99LL}}) {
    Captured ignored;
    try {
      ShowVersion(store(), T(day), id, true, ignored.file());
      ADD_FAILURE() << day << " " << id;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), kFailureNoSuchVersion);
    }
  }
}

TEST_F(HistoryActions, RevertOneDayPrintsWhatChanged) {
  Captured out;
  // With no version given, the day goes back to the text its latest version replaced. The summary
  // quotes only the first line of each text, with escapes.
  EXPECT_EQ(RevertDay(store(), T("20261213.dat"), std::nullopt, admin_, out.file()), 0);
  EXPECT_EQ(out.text(), "20261213.dat  version 2  \"\\x1b]0;owned\\x07spam\"  ->  \"Concert at 7\"\n");
  EXPECT_EQ(store().ReadDay(T("20261213.dat")), T("Concert at 7\r\nbring tickets"));
  Captured again;
  RevertDay(store(), T("20261213.dat"), 2, admin_, again.file());
  // Reverting to the text the day already holds changes nothing and says so.
  EXPECT_EQ(again.text(), "20261213.dat already holds that text; nothing changed.\n");
}

// Without --yes the plan comes first and only "y" or "yes" goes ahead.
TEST_F(HistoryActions, RevertSinceAsksUnlessTold) {
  const std::string plan =
      "20261213.dat  version 2  \"\\x1b]0;owned\\x07spam\"  ->  \"Concert at 7\"\n"
      "20261214.dat  version 3  \"spam\"                  ->  (no entry)\n";
  const std::string question =
      "Undo the changes since 2026-12-13T10:01:00+09:00 from 198.51.100.66 on these 2 days? [y/N] ";
  struct Case {
    const char* answer;
    bool yes;
    int status;
    std::string output;
  } cases[] = {
      {"", false, 1, plan + question + "Nothing changed.\n"},
      {"n\n", false, 1, plan + question + "Nothing changed.\n"},
      {"yesterday\n", false, 1, plan + question + "Nothing changed.\n"},
      {"y\n", false, 0, plan + question + "Reverted 2 days.\n"},
      {"", true, 0, plan + "Reverted 2 days.\n"},
  };
  for (const Case& c : cases) {
    Fresh();
    std::string answer = c.answer;
    // The answer string serves as standard input. With --yes the answer is never read.
    std::FILE* in = fmemopen(answer.data(), answer.size() + 1, "r");
    Captured out;
    // The since time equals the second save's time, so versions 2 and 3 are undone and version 1
    // is not.
    EXPECT_EQ(RevertSince(store(), 1797123660, std::string("198.51.100.66"), c.yes, admin_, in, out.file()), c.status);
    std::fclose(in);
    EXPECT_EQ(out.text(), c.output) << c.answer;
    // After a revert, the day with no earlier entry reads as empty.
    EXPECT_EQ(store().ReadDay(T("20261214.dat")), T(c.status == 0 ? "" : "spam"));
  }
  // A prefix holding the address reverts the same days.
  Fresh();
  Captured prefix;
  // An IPv4-mapped prefix of length 120 is 96 + 24 bits, so it covers the same 256 addresses as
  // the /24 holding the saves' address.
  EXPECT_EQ(RevertSince(store(), 1797123660, std::string("::ffff:198.51.100.0/120"), true, admin_, stdin, prefix.file()),
            0);
  EXPECT_TRUE(prefix.text().ends_with("Reverted 2 days.\n")) << prefix.text();
  // The revert is itself the latest change: a second run finds nothing.
  Captured nothing;
  // With --yes set, stdin is passed but never read.
  EXPECT_EQ(RevertSince(store(), 1797123660, std::string("198.51.100.66"), true, admin_, stdin, nothing.file()), 0);
  EXPECT_EQ(nothing.text(),
            "Nothing to undo: no day still holds changes since 2026-12-13T10:01:00+09:00 from 198.51.100.66.\n");
}

TEST_F(HistoryActions, PruneSaysHowMany) {
  Captured out;
  // Versions changed before the third save's time, versions 1 and 2, are removed; only version 3
  // is left.
  EXPECT_EQ(PruneHistory(store(), 1797123720, out.file()), 0);
  EXPECT_EQ(out.text(), "Removed 2 versions changed before 2026-12-13T10:02:00+09:00.\n");
  EXPECT_EQ(store().ListVersions({}).size(), 1u);
}

TEST(HistoryArguments, DaysAndVersions) {
  // Each of the three spellings becomes the same day key.
  for (const char* day : {"20261213.dat", "20261213", "2026-12-13"}) EXPECT_EQ(DayArgument(day), T("20261213.dat"));
  EXPECT_EQ(VersionArgument("42"), 42);
  for (const char* bad : {"", "2026-1213", "2026/12/13", "20261213.DAT", "202612130", "x"}) {
    EXPECT_THROW(DayArgument(bad), Failure) << bad;
  }
  // Empty, zero, negative and trailing-junk versions are refused. So is a 20-digit number, which
  // is larger than any long long.
  for (const char* bad : {"", "0", "-1", "1x", "99999999999999999999"}) EXPECT_THROW(VersionArgument(bad), Failure) << bad;
}

}  // namespace
