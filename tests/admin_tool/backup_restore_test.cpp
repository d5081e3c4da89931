// calendar-admin's command line, backup, restore and check, run as a site
// owner runs them, against databases the board itself writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "admin_tool/board_files.h"
#include "support/cgi_runner.h"
#include "admin_tool/program_runner.h"

namespace fs = std::filesystem;

namespace {

// A failure as a site owner sees it: a non-zero exit and one line on
// standard error, naming the program.
void ExpectOneLineFailure(const ProgramResult& r, const std::string& context) {
  EXPECT_NE(r.status, 0) << context;
  // Exactly one newline means one line, provided it ends in a newline.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << context << ": " << r.err;
  EXPECT_TRUE(r.err.starts_with("calendar-admin: ")) << context << ": " << r.err;
}

// Day i of a sequence of saves: the 1st to 28th of successive months of 1998.
std::string DayKey(int i) {
  char key[32];
  // i / 28 picks the month and i % 28 the day, so every key is a real date. For example, i = 29
  // gives month 2, day 2, and i = 59 gives month 3, day 4.
  std::snprintf(key, sizeof key, "1998%02d%02d.dat", 1 + i / 28, 1 + i % 28);
  return key;
}

CgiResult Save(const BoardDirectory& dir, const std::string& key, const std::string& text) {
  const std::string body = SaveBody(key, text);
  // The save goes through the board program as a POST with the body SaveBody builds.
  return RunCgi(dir.program(), PostEnv(body), body);
}

std::string Page(const BoardDirectory& dir, const std::string& query) {
  return RunCgi(dir.program(), GetEnv(query)).output;
}

}  // namespace

TEST(AdminCommandLine, HelpNamesEveryCommandAndTheDefaultDatabase) {
  ProgramResult help = RunAdmin({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--database PATH"), std::string::npos);
  EXPECT_NE(help.out.find("calendar.mdb"), std::string::npos);
  for (const char* command : {"backup", "restore", "check"}) {
    // Each command must start an indented line of the top-level help.
    EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
    ProgramResult own = RunAdmin({command, "--help"});
    EXPECT_EQ(own.status, 0) << command;
    EXPECT_TRUE(own.out.starts_with(std::string("Usage: calendar-admin [--database PATH|CONNECTION] [--settings FILE] ") + command)) << own.out;
    EXPECT_NE(own.out.find("calendar.mdb"), std::string::npos) << command;
  }
}

// Failures found inside a command, each kind with its own exit status.
TEST(AdminCommandLine, EachKindOfFailureGetsItsStatus) {
  BoardDirectory dir;
  ASSERT_EQ(Save(dir, "19980720.dat", "live").exit_status, 0);
  const std::string not_export = dir.path() + "/notes.txt";
  WriteFile(not_export, "not an entry\n");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Exit statuses by kind: conflicting options, an unparseable --since, and revert with --yes but
  // no version give 64. An unreadable import gives 65, a missing input file 66, an output that
  // cannot be created 73, and a version that does not exist 74.
  const std::vector<Case> cases = {
      {{"import", "--replace", "--keep-existing", not_export}, 64},
      {{"history", "--since", "yesterday"}, 64},
      {{"revert", "19980720.dat", "--yes"}, 64},
      {{"import", not_export}, 65},
      {{"import", dir.path() + "/missing.txt"}, 66},
      {{"export", dir.path() + "/no/such/dir/out.txt"}, 73},
      {{"revert", "19980720.dat", "99"}, 74},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--database", dir.database()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string joined;
    for (const std::string& arg : c.args) joined += "[" + arg + "]";
    ProgramResult r = RunAdmin(args);
    ExpectOneLineFailure(r, joined);
    EXPECT_EQ(r.status, c.status) << joined << ": " << r.err;
  }
  // None of the failing commands changed the live row.
  EXPECT_EQ(ReadRows(dir.database()), (std::vector<Row>{{"19980720.dat", "live"}}));
}

TEST(AdminCommandLine, MistakesGetOneLineAndTheUsageStatus) {
  // An empty command line, an unknown command or option, --database with no or an empty value, and
  // missing or extra operands all count as usage mistakes.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"nosuch"},
      {"--bogus", "check"},
      {"--database"},
      {"--database", "", "check"},
      {"backup"},
      {"backup", "a", "b"},
      {"check", "extra"},
      {"restore", "--replace", "x"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const std::string& arg : args) joined += "[" + arg + "]";
    ProgramResult r = RunAdmin(args);
    ExpectOneLineFailure(r, joined);
    EXPECT_EQ(r.status, 64) << joined;
  }
}

// Saves go on, one after another, while backups are taken: each copy must
// pass the integrity check and hold exactly the saves made before some
// moment, every one of them intact.
TEST(Backup, CopiesAreConsistentWhileTheBoardSaves) {
  BoardDirectory dir;
  constexpr int kSaves = 60;
  // saved counts finished saves; saving turns false when the saver stops, even after a failure.
  std::atomic<int> saved = 0;
  std::atomic<bool> saving = true;
  std::thread saver([&] {
    for (int i = 0; i < kSaves; ++i) {
      if (Save(dir, DayKey(i), "entry" + std::to_string(i)).exit_status != 0) break;
      saved = i + 1;
    }
    saving = false;
  });
  // Until the first save, or the saver's end when it failed.
  while (saved == 0 && saving) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::vector<std::string> copies;
  // At most 40 backups, and none once every save has finished.
  for (int k = 0; k < 40 && saved < kSaves; ++k) {
    copies.push_back(dir.path() + "/copy" + std::to_string(k) + ".mdb");
    ProgramResult r = RunAdmin({"--database", dir.database(), "backup", copies.back()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Breaking rather than using ASSERT lets the thread be joined. Returning with a joinable
    // std::thread alive would terminate the process.
    if (r.status != 0) break;  // the saver is joined first
  }
  saver.join();
  ASSERT_EQ(saved, kSaves);
  ASSERT_FALSE(copies.empty());
  size_t partial = 0;
  for (const std::string& copy : copies) {
    EXPECT_EQ(QueryText(copy, "PRAGMA integrity_check"), "ok") << copy;
    std::vector<Row> rows = ReadRows(copy);
    // A copy with fewer rows than saves was taken while saves went on.
    if (rows.size() < kSaves) ++partial;
    for (size_t i = 0; i < rows.size(); ++i) {
      const int day = static_cast<int>(i);
      // Row i must be save i with its text, so each copy holds a prefix of the saves with no gap
      // and no altered entry.
      EXPECT_EQ(rows[i], Row(DayKey(day), "entry" + std::to_string(day))) << copy;
    }
  }
  EXPECT_GT(partial, 0u) << "no backup ran while saves went on";
}

TEST(Backup, RefusesWhatIsNotTheBoardsDatabaseAndLeavesNoFile) {
  BoardDirectory dir;
  const std::string access = dir.path() + "/access.mdb";
  // A Jet header padded with zeros to 20 + 4076 = 4096 bytes.
  WriteFile(access, std::string("\x00\x01\x00\x00Standard Jet DB\x00", 20) + std::string(4076, '\0'));
  const std::string other = dir.path() + "/other.db";
  WriteFile(other, "");
  // A valid SQLite file holding some other table.
  RunSql(other, "CREATE TABLE Other (x)");
  for (const std::string& database : {dir.path() + "/missing.mdb", dir.path(), access, other}) {
    const std::string copy = dir.path() + "/copy.mdb";
    ExpectOneLineFailure(RunAdmin({"--database", database, "backup", copy}), database);
    // A refused backup must not leave even a partial copy.
    EXPECT_FALSE(fs::exists(copy)) << database;
  }
  // For an .mdb file, the message points to the import-access command.
  EXPECT_NE(RunAdmin({"--database", access, "backup", dir.path() + "/c"}).err.find("import-access"), std::string::npos);
  EXPECT_EQ(RunAdmin({"--database", access, "check"}).status, 74);
  // The refused file's header is still intact.
  EXPECT_EQ(FileBytes(access).substr(4, 15), "Standard Jet DB");
}

TEST(Restore, PutsABackupBackInPlaceKeepingTheFileAndItsMode) {
  BoardDirectory dir;
  ASSERT_EQ(Save(dir, "19980720.dat", "before").exit_status, 0);
  Save(dir, "19980721.dat", "kept");
  const std::string backup = dir.path() + "/backup.mdb";
  ASSERT_EQ(RunAdmin({"--database", dir.database(), "backup", backup}).status, 0);
  // The month page as it stood at the time of the backup.
  const std::string month_before = Page(dir, "month=199807");
  Save(dir, "19980720.dat", "after");
  Save(dir, "19980722.dat", "added");
  // Saving empty text clears the day.
  Save(dir, "19980721.dat", "");
  ASSERT_NE(Page(dir, "month=199807"), month_before);
  // A mode other than the default, which the restore must keep.
  ASSERT_EQ(chmod(dir.database().c_str(), 0640), 0);
  struct stat before;
  ASSERT_EQ(stat(dir.database().c_str(), &before), 0);

  ProgramResult r = RunAdmin({"--database", dir.database(), "restore", backup});
  ASSERT_EQ(r.status, 0) << r.err;
  // The backup held two entries, and the message counts them.
  EXPECT_EQ(r.out, "Restored 2 entries from " + backup + " into " + dir.database() + "\n");
  EXPECT_EQ(Page(dir, "month=199807"), month_before);
  EXPECT_EQ(ReadRows(dir.database()), ReadRows(backup));
  struct stat after;
  ASSERT_EQ(stat(dir.database().c_str(), &after), 0);
  // The same inode shows the restore wrote into the existing file instead of putting a new one in
  // its place, so mode and owner stay.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(Save(dir, "19980723.dat", "saved").exit_status, 0);
  EXPECT_EQ(ReadRows(dir.database()).size(), 3u);
}

// Restores alternate between two backups while visitors read the month: each
// page is the one of either backup, never a mixture, never an error.
TEST(Restore, TheBoardNeverSeesAHalfRestoredDatabase) {
  BoardDirectory dir;
  const std::string first = dir.path() + "/first.mdb";
  const std::string second = dir.path() + "/second.mdb";
  std::vector<Row> rows;
  // 28 days of 2000 'a's; the second backup holds 1500 'b's, so its page differs.
  for (int day = 1; day <= 28; ++day) rows.emplace_back(DayKey(day - 1), std::string(2000, 'a'));
  MakeBoardDatabase(first, rows);
  for (Row& row : rows) row.second = std::string(1500, 'b');
  MakeBoardDatabase(second, rows);
  ASSERT_EQ(RunAdmin({"--database", dir.database(), "restore", first}).status, 0);
  const std::string first_page = Page(dir, "month=199801");
  ASSERT_EQ(RunAdmin({"--database", dir.database(), "restore", second}).status, 0);
  const std::string second_page = Page(dir, "month=199801");
  ASSERT_NE(first_page, second_page);

  std::atomic<bool> done = false;
  std::atomic<int> pages = 0, mixed = 0;
  std::thread visitor([&] {
    // The visitor stops after 2000 pages or once the restores are done.
    for (int i = 0; i < 2000 && !done; ++i) {
      const std::string page = Page(dir, "month=199801");
      if (page != first_page && page != second_page) ++mixed;
      ++pages;
    }
  });
  int restores = 0;
  // Restores go on until 80 pages have been read, up to 200 restores.
  for (; restores < 200 && pages < 80; ++restores) {
    ProgramResult r = RunAdmin({"--database", dir.database(), "restore", restores % 2 ? second : first});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  done = true;
  visitor.join();
  EXPECT_GE(pages, 80) << "in " << restores << " restores";
  EXPECT_EQ(mixed, 0) << "of " << pages << " pages";
}

// The trap a copy put back by hand leaves: a database the web server's user
// cannot write. Restored as root, the file keeps its owner and saves go on.
TEST(Restore, AsRootIntoAnotherUsersDatabaseSavesStillWork) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  constexpr RunAsUser kNobody{65534, 65534};
  BoardDirectory dir;
  // The directory belongs to the unprivileged user, so the board's first save creates the database
  // as that user.
  ASSERT_EQ(chown(dir.path().c_str(), kNobody.uid, kNobody.gid), 0);
  auto save_as_nobody = [&](const std::string& key, const std::string& text) {
    const std::string body = SaveBody(key, text);
    return RunProgram({dir.program()}, PostEnv(body), body, kNobody);
  };
  ASSERT_EQ(save_as_nobody("19980720.dat", "first").status, 0);
  struct stat made;
  ASSERT_EQ(stat(dir.database().c_str(), &made), 0);
  ASSERT_EQ(made.st_uid, kNobody.uid);

  BoardDirectory elsewhere;  // root's own directory
  const std::string backup = elsewhere.path() + "/backup.mdb";
  ASSERT_EQ(RunAdmin({"--database", dir.database(), "backup", backup}).status, 0);
  // A change after the backup, which the restore must undo.
  save_as_nobody("19980720.dat", "second");
  ProgramResult restored = RunAdmin({"--database", dir.database(), "restore", backup});
  ASSERT_EQ(restored.status, 0) << restored.err;

  struct stat after;
  ASSERT_EQ(stat(dir.database().c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, kNobody.uid);
  EXPECT_EQ(after.st_mode, made.st_mode);
  ProgramResult save = save_as_nobody("19980721.dat", "third");
  EXPECT_EQ(save.status, 0);
  EXPECT_TRUE(save.out.starts_with("Status: 200 OK\r\n")) << save.out.substr(0, 200);
  // "second" is gone, and the save made after the restore is present.
  EXPECT_EQ(ReadRows(dir.database()), (std::vector<Row>{{"19980720.dat", "first"}, {"19980721.dat", "third"}}));
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    // No rollback journal may be left behind.
    EXPECT_FALSE(entry.path().string().ends_with("-journal")) << entry.path();
  }
}

// A new database the tool creates as root belongs to the owner of its
// directory, as the board's own first save would, also when it is reached
// through the safe layout's link from cgi-bin before the first request.
TEST(Restore, AsRootIntoAMissingDatabaseGivesItTheDirectorysOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  BoardDirectory dir;
  const std::string data = dir.path() + "/data";
  fs::create_directory(data);
  ASSERT_EQ(chown(data.c_str(), 65534, 65534), 0);
  const std::string link = dir.path() + "/calendar-link.mdb";
  // A relative link; the second pass restores through it while its target does not exist.
  fs::create_symlink("data/calendar.mdb", link);
  const std::string backup = dir.path() + "/backup.mdb";
  MakeBoardDatabase(backup, {{"19980720.dat", "x"}});
  for (const std::string& database : {data + "/calendar.mdb", link}) {
    // Each pass starts with the database missing, so the tool has to create it.
    fs::remove(data + "/calendar.mdb");
    ASSERT_EQ(RunAdmin({"--database", database, "restore", backup}).status, 0) << database;
    struct stat made;
    ASSERT_EQ(stat((data + "/calendar.mdb").c_str(), &made), 0) << database;
    EXPECT_EQ(made.st_uid, 65534u) << database;
    EXPECT_EQ(made.st_gid, 65534u) << database;
  }
  // The restore wrote through the link and did not replace it.
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST(Restore, RefusesWhatIsNotABoardDatabaseAndLeavesTheLiveOneUntouched) {
  BoardDirectory dir;
  ASSERT_EQ(Save(dir, "19980720.dat", "live").exit_status, 0);
  const std::string live = FileBytes(dir.database());

  // A backup of several pages, then cut short.
  const std::string big = dir.path() + "/big.mdb";
  std::vector<Row> rows;
  // 40 rows of 500 bytes give a file of more than three 4096-byte pages.
  for (int i = 0; i < 40; ++i) rows.emplace_back(DayKey(i), std::string(500, 'x'));
  MakeBoardDatabase(big, rows);
  const std::string bytes = FileBytes(big);
  ASSERT_GT(bytes.size(), 3 * 4096u);
  struct Case {
    const char* name;
    std::string content;  // written to the file, unless it is the directory
    std::string sql = "";  // then run on it
  };
  const std::string table = "CREATE TABLE Calendar (\"Date\" TEXT NOT NULL, caldata TEXT);";
  std::string random(8192, '\0');
  // Bytes derived from the index, so the case is the same on every run.
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::vector<Case> cases = {
      {"empty", ""},
      {"random", random},
      {"access", std::string("\x00\x01\x00\x00Standard Jet DB\x00", 20) + std::string(4076, '\0')},
      {"truncated", bytes.substr(0, bytes.size() - 4096)},
      {"export-like", "{\"date\": \"19980720.dat\", \"text\": \"x\"}\n{broken\n"},
      {"other-table", "", "CREATE TABLE Other (x)"},
      {"no-unique-index", "", table},
      {"trigger", "",
       table + "CREATE UNIQUE INDEX CalendarDate ON Calendar (\"Date\");"
               "CREATE TRIGGER Wipe AFTER INSERT ON Calendar BEGIN DELETE FROM Calendar; END;"},
      {"directory", ""},
  };
  for (const Case& c : cases) {
    const std::string file = dir.path() + "/" + c.name;
    // The directory case makes a directory instead of writing a file.
    if (std::string(c.name) == "directory") {
      fs::create_directory(file);
    } else {
      WriteFile(file, c.content);
    }
    // The SQL runs on the empty file written above, turning it into a database with that schema.
    if (!c.sql.empty()) RunSql(file, c.sql);
    ProgramResult r = RunAdmin({"--database", dir.database(), "restore", file});
    ExpectOneLineFailure(r, c.name);
    // The live file must be byte-for-byte unchanged after every refusal.
    EXPECT_EQ(FileBytes(dir.database()), live) << c.name;
  }
  // Restoring the live database onto itself is refused too.
  ExpectOneLineFailure(RunAdmin({"--database", dir.database(), "restore", dir.database()}), "itself");
}

TEST(Check, ReportsRowsNoMonthPageShowsAndChangesNothing) {
  BoardDirectory dir;
  const std::string db = dir.database();
  MakeBoardDatabase(db, {{"19980720.dat", "fine"},
                         {"19980721.dat", std::nullopt},
                         {"20260230.dat", "no such day"},
                         {"19980700.dat", "day zero"},
                         {"19981301.dat", "month 13"},
                         {"00000101.dat", "year zero"},
                         {"abc", "not a key"},
                         {"19980722.DAT", "upper case"}});
  struct stat before;
  ASSERT_EQ(stat(db.c_str(), &before), 0);
  const std::string bytes = FileBytes(db);
  ProgramResult r = RunAdmin({"--database", db, "check"});
  EXPECT_EQ(r.status, 1);
  // Problems are listed in the keys' byte order. Keys that do not look like day keys are quoted.
  // The fine row and the NULL row count as rows but not as problems.
  EXPECT_EQ(r.out,
            "row 00000101.dat: no month page shows this day\n"
            "row 19980700.dat: no month page shows this day\n"
            "row \"19980722.DAT\": not a day key\n"
            "row 19981301.dat: no month page shows this day\n"
            "row 20260230.dat: no month page shows this day\n"
            "row \"abc\": not a day key\n" +
                db + ": 8 rows, 6 problems\n");
  // check must leave the file's bytes unchanged, down to the modification time checked below.
  EXPECT_EQ(FileBytes(db), bytes);
  struct stat after;
  ASSERT_EQ(stat(db.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  BoardDirectory sound;
  // A leap day is a real date and passes.
  ASSERT_EQ(Save(sound, "20000229.dat", "leap day").exit_status, 0);
  ProgramResult ok = RunAdmin({"--database", sound.database(), "check"});
  EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
  EXPECT_EQ(ok.out, sound.database() + ": 1 rows, 0 problems\n");
  // A view beyond the board's table makes one schema problem.
  RunSql(sound.database(), "CREATE VIEW Days AS SELECT \"Date\" FROM Calendar");
  ProgramResult view = RunAdmin({"--database", sound.database(), "check"});
  EXPECT_EQ(view.status, 1);
  EXPECT_EQ(view.out, "schema: it holds more than the board's table: view Days\n" + sound.database() +
                          ": 1 rows, 1 problem\n");
}

TEST(Check, FindsADamagedFile) {
  BoardDirectory dir;
  std::vector<Row> rows;
  for (int i = 0; i < 60; ++i) rows.emplace_back(DayKey(i), std::string(300, 'y'));
  MakeBoardDatabase(dir.database(), rows);
  std::string bytes = FileBytes(dir.database());
  ASSERT_GT(bytes.size(), 4 * 4096u);
  // Garbage over the middle of the third page: a table or index page.
  for (size_t i = 2 * 4096 + 100; i < 2 * 4096 + 400; ++i) bytes[i] = static_cast<char>(i * 7);
  WriteFile(dir.database(), bytes);
  ProgramResult r = RunAdmin({"--database", dir.database(), "check"});
  EXPECT_NE(r.status, 0) << r.out;
  // check only reports; it does not change or repair the file.
  EXPECT_EQ(FileBytes(dir.database()), bytes);
}
