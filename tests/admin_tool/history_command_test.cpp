// calendar-admin's history commands run as a site owner runs them, on a
// database the board wrote as a web server runs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "admin_tool/board_files.h"
#include "support/cgi_runner.h"
#include "admin_tool/program_runner.h"

namespace {

const std::string kVandal = "198.51.100.66";
constexpr std::time_t kMorning = 899888400;  // 1998-07-08T09:00:00Z

// A board whose program's clock the test sets, through CALENDAR_TEST_NOW.
class ClockedBoard : public BoardDirectory {
 public:
  ClockedBoard() {
    std::filesystem::copy_file(FIXED_CLOCK_PROGRAM, program(), std::filesystem::copy_options::overwrite_existing);
  }
};

// A save at time, the board's clock stopped there.
CgiResult SaveFrom(const BoardDirectory& dir, const std::string& key, const std::string& text,
                   const std::string& address, std::time_t time = kMorning) {
  const std::string body = SaveBody(key, text);
  return RunCgi(dir.program(), With(With(PostEnv(body), "REMOTE_ADDR", address), "CALENDAR_TEST_NOW",
                                    std::to_string(time)), body);
}

// calendar-admin on dir's database, in UTC.
ProgramResult Admin(const BoardDirectory& dir, std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), {CALENDAR_ADMIN_PATH, "--database", dir.database()});
  return RunProgram(args, {{"PATH", "/usr/bin:/bin"}, {"TZ", "UTC"}}, input);
}

// "2026-12-13T10:00:00Z" of time.
std::string IsoUtc(std::time_t time) {
  char text[32];
  std::tm utc{};
  gmtime_r(&time, &utc);
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// A burst of changes from one address among others' changes, found with
// history and undone with revert --since --from: the month page is again what
// it was, except where others wrote after the burst.
TEST(HistoryCommands, UndoABurstFromOneAddress) {
  ClockedBoard dir;
  SaveFrom(dir, "19980701.dat", "Concert", "192.0.2.1");
  SaveFrom(dir, "19980702.dat", "Meeting", "192.0.2.2");
  SaveFrom(dir, "19980703.dat", "Picnic", "192.0.2.1", kMorning + 599);
  const std::string before = RunCgi(dir.program(), GetEnv("month=199807")).output;
  const std::time_t since = kMorning + 600;
  SaveFrom(dir, "19980701.dat", "spam", kVandal, since);
  SaveFrom(dir, "19980702.dat", "", kVandal, since);
  SaveFrom(dir, "19980704.dat", "spam", kVandal, since + 1);
  SaveFrom(dir, "19980704.dat", "more spam", kVandal, since + 2);
  SaveFrom(dir, "19980703.dat", "spam", kVandal, since + 3);
  SaveFrom(dir, "19980703.dat", "Picnic", "192.0.2.1", since + 4);  // fixed by hand

  const ProgramResult history = Admin(dir, {"history", "--from", kVandal});
  EXPECT_EQ(history.status, 0) << history.err;
  // The heading and 4 versions: the two changes to 19980704.dat in a row keep one.
  EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 5) << history.out;
  EXPECT_NE(history.out.find("19980702.dat  " + IsoUtc(since).substr(0, 11)), std::string::npos) << history.out;

  const std::vector<std::string> revert = {"revert", "--since", IsoUtc(since), "--from", kVandal};
  const ProgramResult declined = Admin(dir, revert, "n\n");
  EXPECT_EQ(declined.status, 1);
  EXPECT_NE(declined.out.find("19980704.dat"), std::string::npos) << declined.out;
  EXPECT_NE(declined.out.find("Nothing changed."), std::string::npos) << declined.out;
  EXPECT_EQ(declined.out.find("19980703.dat"), std::string::npos) << declined.out;

  std::vector<std::string> yes = revert;
  yes.push_back("--yes");
  const ProgramResult done = Admin(dir, yes);
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_NE(done.out.find("Reverted 3 days."), std::string::npos) << done.out;
  EXPECT_EQ(RunCgi(dir.program(), GetEnv("month=199807")).output, before);
  EXPECT_EQ(Admin(dir, yes).out.find("Nothing to undo"), 0u);
}

TEST(HistoryCommands, ShowRevertOneDayAndPrune) {
  ClockedBoard dir;
  SaveFrom(dir, "19980720.dat", "first", "192.0.2.1");
  SaveFrom(dir, "19980720.dat", "second", "192.0.2.2", kMorning + 1);
  const ProgramResult shown = Admin(dir, {"show", "1998-07-20", "2"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, "first");
  EXPECT_EQ(Admin(dir, {"revert", "19980720.dat"}).status, 0);
  EXPECT_EQ(ReadRows(dir.database()), (std::vector<Row>{{"19980720.dat", "first"}}));
  EXPECT_EQ(Admin(dir, {"revert", "19980720", "3"}).status, 0);  // the revert, reverted
  EXPECT_EQ(ReadRows(dir.database()), (std::vector<Row>{{"19980720.dat", "second"}}));

  // The reverts are stamped by calendar-admin's own clock: now, at the latest.
  const ProgramResult pruned = Admin(dir, {"prune", "--before", IsoUtc(std::time(nullptr) + 1)});
  EXPECT_EQ(pruned.status, 0) << pruned.err;
  EXPECT_EQ(pruned.out.find("Removed 4 versions"), 0u) << pruned.out;
  EXPECT_EQ(Admin(dir, {"history"}).out, "No versions.\n");
  EXPECT_EQ(ReadRows(dir.database()), (std::vector<Row>{{"19980720.dat", "second"}}));
}

TEST(HistoryCommands, MistakesGetTheUsageStatus) {
  BoardDirectory dir;
  SaveFrom(dir, "19980720.dat", "first", "192.0.2.1");
  const std::vector<std::vector<std::string>> cases = {
      {"history", "1998-7-20"}, {"history", "--since", "yesterday"}, {"show", "19980720.dat"},
      {"show", "19980720.dat", "x"}, {"revert"}, {"revert", "19980720.dat", "--yes"},
      {"revert", "--since", "1998-07-20T25:00"}, {"prune"}, {"prune", "--before", "1998"},
  };
  for (const auto& args : cases) {
    const ProgramResult r = Admin(dir, args);
    EXPECT_EQ(r.status, 64) << args[0] << " " << args.back() << ": " << r.err;
    EXPECT_TRUE(r.err.starts_with("calendar-admin: ")) << r.err;
  }
  EXPECT_NE(Admin(dir, {"show", "19980721.dat", "1"}).status, 0);
}

// A backup carries the history across, and check and restore take it as
// the board's own; an export and import never make one.
TEST(HistoryCommands, BackupKeepsTheHistoryImportMakesNone) {
  BoardDirectory dir;
  SaveFrom(dir, "19980720.dat", "first", "192.0.2.1");
  SaveFrom(dir, "19980720.dat", "second", "192.0.2.1");
  EXPECT_EQ(Admin(dir, {"check"}).status, 0);
  const std::string backup = dir.path() + "/backup.mdb";
  const std::string exported = dir.path() + "/export.jsonl";
  ASSERT_EQ(Admin(dir, {"backup", backup}).status, 0);
  ASSERT_EQ(Admin(dir, {"export", exported}).status, 0);
  const std::string listed = Admin(dir, {"history"}).out;

  BoardDirectory restored;
  ASSERT_EQ(Admin(restored, {"restore", backup}).status, 0);
  EXPECT_EQ(Admin(restored, {"history"}).out, listed);

  BoardDirectory imported;
  ASSERT_EQ(Admin(imported, {"import", exported}).status, 0);
  EXPECT_EQ(ReadRows(imported.database()), (std::vector<Row>{{"19980720.dat", "second"}}));
  EXPECT_EQ(QueryText(imported.database(), "SELECT count(*) FROM sqlite_master WHERE name = 'CalendarHistory'"), "0");

  // A history table the board's saves could not write to is no backup of the board's.
  QueryText(backup, "DROP TABLE CalendarHistory");
  QueryText(backup, "CREATE TABLE CalendarHistory (x)");
  EXPECT_EQ(Admin(restored, {"restore", backup}).status, 65);
  EXPECT_EQ(Admin(restored, {"history"}).out, listed);
}

}  // namespace
