// What calendar-admin takes as the board's database: restore and check hold a
// file to the exact schema the board makes, and root is never led outside the
// board's own files by the owner of the data directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "admin_tool/board_files.h"
#include "support/cgi_runner.h"
#include "admin_tool/program_runner.h"

namespace fs = std::filesystem;

namespace {

// These four statements are the schema the tests take as the board's; each case joins a selection
// or variant of them into one script.
constexpr char kBoardTable[] = "CREATE TABLE Calendar (\"Date\" TEXT NOT NULL, caldata TEXT);";
constexpr char kBoardIndex[] = "CREATE UNIQUE INDEX CalendarDate ON Calendar (\"Date\");";
constexpr char kBoardHistory[] =
    "CREATE TABLE CalendarHistory (id INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" TEXT NOT NULL, caldata TEXT, "
    "changed_at INTEGER NOT NULL, address TEXT NOT NULL, user TEXT NOT NULL);";
constexpr char kHistoryIndex[] = "CREATE INDEX CalendarHistoryDate ON CalendarHistory (\"Date\", changed_at);";

// Each part ends with its own semicolon, so the joined string runs as a single multi-statement
// script through RunSql.
std::string Joined(std::initializer_list<const char*> parts) {
  std::string sql;
  for (const char* part : parts) sql += part;
  return sql;
}

// Posts a save through the board's CGI program; the tests need exit_status 0 before relying on the
// saved row.
CgiResult Save(const BoardDirectory& dir, const std::string& key, const std::string& text) {
  const std::string body = SaveBody(key, text);
  return RunCgi(dir.program(), PostEnv(body), body);
}

}  // namespace

// Each of these files restored (before) and then broke every save of a new day.
TEST(RestoreSchema, RefusesEveryShapeTheBoardDoesNotMake) {
  // Each case pairs a schema script with the object the refusal message must name.
  const struct {
    const char* name;
    std::string sql;
    const char* named;  // what the message must name
  } cases[] = {
      {"unique index on a constant", Joined({kBoardTable, kBoardIndex, "CREATE UNIQUE INDEX One ON Calendar ((1));"}),
       "index One"},
      {"CHECK on caldata",
       Joined({"CREATE TABLE Calendar (\"Date\" TEXT NOT NULL, caldata TEXT CHECK (caldata IS NULL));", kBoardIndex}),
       "table Calendar"},
      {"extra NOT NULL column",
       Joined({"CREATE TABLE Calendar (\"Date\" TEXT NOT NULL, caldata TEXT, x TEXT NOT NULL DEFAULT NULL);",
               kBoardIndex}),
       "table Calendar"},
      {"WITHOUT ROWID",
       Joined({"CREATE TABLE Calendar (\"Date\" TEXT NOT NULL PRIMARY KEY, caldata TEXT) WITHOUT ROWID;",
               kBoardIndex}),
       "table Calendar"},
      {"generated column",
       Joined({"CREATE TABLE Calendar (\"Date\" TEXT NOT NULL, caldata TEXT, g INTEGER AS (1 / 0) STORED NOT NULL);",
               kBoardIndex}),
       "table Calendar"},
      {"history with CHECK (0)",
       Joined({kBoardTable, kBoardIndex,
               "CREATE TABLE CalendarHistory (id INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" TEXT NOT NULL, "
               "caldata TEXT, changed_at INTEGER NOT NULL, address TEXT NOT NULL, user TEXT NOT NULL, CHECK (0));"}),
       "table CalendarHistory"},
      {"index on other columns", Joined({kBoardTable, "CREATE UNIQUE INDEX CalendarDate ON Calendar (caldata);"}),
       "index CalendarDate"},
      {"no unique index", kBoardTable, "index CalendarDate"},
      {"change mark that counts nothing",
       Joined({kBoardTable, kBoardIndex,
               "CREATE TABLE CalendarStamp (id INTEGER PRIMARY KEY CHECK (id = 1), serial INTEGER NOT NULL, "
               "origin TEXT NOT NULL);"}),
       "trigger CalendarStampDelete"},
      {"user_version set", Joined({kBoardTable, kBoardIndex, "PRAGMA user_version = 7;"}), "user_version 7"},
  };
  // A fresh directory per case, seeded by a real save, so comparing the live file's bytes
  // afterwards shows whether restore touched it.
  for (const auto& c : cases) {
    BoardDirectory dir;
    ASSERT_EQ(Save(dir, "19980720.dat", "live").exit_status, 0);
    const std::string live = FileBytes(dir.database());
    const std::string backup = dir.path() + "/crafted.mdb";
    // sqlite3_open creates the missing file, so the crafted backup holds only its schema; the
    // refusal must come from shape alone, with no rows.
    RunSql(backup, c.sql);

    ProgramResult r = RunAdmin({"--database", dir.database(), "restore", backup});
    // Restore must refuse every case with status 65 and leave the live database byte-for-byte as
    // it was.
    EXPECT_EQ(r.status, 65) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(FileBytes(dir.database()), live) << c.name;

    // Run on the crafted file itself, check reports a finding (status 1) under a "schema: " line
    // rather than refusing.
    ProgramResult check = RunAdmin({"--database", backup, "check"});
    EXPECT_EQ(check.status, 1) << c.name << ": " << check.out << check.err;
    EXPECT_NE(check.out.find("schema: "), std::string::npos) << c.name << ": " << check.out;
  }
}

// Databases of earlier boards: no history yet, or a history without one or both of its indexes.
TEST(RestoreSchema, TakesTheShapesOfEarlierBoards) {
  // Three older shapes: table and index only, a history without its index, and the history with
  // its index.
  for (const std::string& sql :
       {Joined({kBoardTable, kBoardIndex}), Joined({kBoardTable, kBoardIndex, kBoardHistory}),
        Joined({kBoardTable, kBoardIndex, kBoardHistory, kHistoryIndex})}) {
    BoardDirectory dir;
    ASSERT_EQ(Save(dir, "19980720.dat", "live").exit_status, 0);
    const std::string backup = dir.path() + "/old.mdb";
    // The inserted row marks the backup, so after restore the live row 19980720.dat must be gone
    // and 19980721.dat present.
    RunSql(backup, sql + "INSERT INTO Calendar VALUES ('19980721.dat', 'old');");
    ProgramResult check = RunAdmin({"--database", backup, "check"});
    EXPECT_EQ(check.status, 0) << sql << ": " << check.out << check.err;
    ProgramResult r = RunAdmin({"--database", dir.database(), "restore", backup});
    EXPECT_EQ(r.status, 0) << sql << ": " << r.err;
    // A save after restoring an older shape must succeed and fill in the missing history objects.
    EXPECT_EQ(Save(dir, "19980722.dat", "new").exit_status, 0) << sql;
    EXPECT_EQ(ReadRows(dir.database()), (std::vector<Row>{{"19980721.dat", "old"}, {"19980722.dat", "new"}})) << sql;
    // The save brought the history up to the board's, its indexes and the
    // change mark included.
    EXPECT_EQ(RunAdmin({"--database", dir.database(), "check"}).status, 0) << sql;
    // All four named objects present means the count is "4"; a missing trigger or table lowers it.
    EXPECT_EQ(QueryText(dir.database(), "SELECT count(*) FROM sqlite_master WHERE name IN ('CalendarHistoryChanged', "
                                        "'CalendarStamp', 'CalendarStampInsert', 'CalendarHistoryStampDelete')"),
              "4")
        << sql;
  }
}

TEST(RestoreSchema, AWalBackupLeavesTheLiveFileInRollbackMode) {
  BoardDirectory dir;
  ASSERT_EQ(Save(dir, "19980720.dat", "live").exit_status, 0);
  BoardDirectory other;
  ASSERT_EQ(Save(other, "19980721.dat", "backed up").exit_status, 0);
  RunSql(other.database(), "PRAGMA journal_mode = WAL");
  // Bytes 18 and 19 of an SQLite header are its write and read format versions: 2 under WAL, 1
  // under a rollback journal.
  ASSERT_EQ(FileBytes(other.database())[18], 2);

  ProgramResult r = RunAdmin({"--database", dir.database(), "restore", other.database()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Both versions back at 1 and journal_mode "delete" show the restored copy left WAL mode; the
  // later save must not create a -wal file.
  EXPECT_EQ(FileBytes(dir.database()).substr(18, 2), std::string("\1\1"));
  EXPECT_EQ(QueryText(dir.database(), "PRAGMA journal_mode"), "delete");
  EXPECT_EQ(Save(dir, "19980722.dat", "new").exit_status, 0);
  EXPECT_FALSE(fs::exists(dir.database() + "-wal"));
  EXPECT_EQ(ReadRows(dir.database()), (std::vector<Row>{{"19980721.dat", "backed up"}, {"19980722.dat", "new"}}));
}

// The owner of the data directory (the web server's user) plants a file
// where the database or its journal goes; root then runs the tool on the
// board. Nothing outside the board's files may be read or written.
TEST(RootTrust, RefusesWhatTheDataDirectorysOwnerPlants) {
  // Ownership checks and chown need root, so the test is skipped for any other user.
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the attacks are on a command run as root";
  constexpr uid_t kNobody = 65534;
  BoardDirectory dir;  // root's own, as are secret and private/
  const std::string data = dir.path() + "/data";
  const std::string database = data + "/calendar.mdb";
  const std::string secret = dir.path() + "/secret.mdb";
  // The private directory exists but new.mdb does not, so a link to it tests whether a command
  // would create a file through the link.
  const std::string missing = dir.path() + "/private/new.mdb";
  const std::string backup = dir.path() + "/backup.mdb";
  const std::string export_file = dir.path() + "/entries.jsonl";
  // Inputs for the restore and import commands, placed outside the data directory.
  MakeBoardDatabase(backup, {{"19980720.dat", "visitor's text"}});
  WriteFile(export_file, "{\"date\": \"19980720.dat\", \"text\": \"visitor's text\"}\n");

  // Each plant puts something at the database path (or its journal) inside the data directory,
  // which belongs to kNobody.
  const struct {
    const char* attack;
    void (*plant)(const std::string& database, const std::string& secret, const std::string& missing);
  } attacks[] = {
      {"database linked to root's database",
       [](const std::string& db, const std::string& s, const std::string&) { fs::create_symlink(s, db); }},
      {"database linked to a new file in root's directory",
       [](const std::string& db, const std::string&, const std::string& m) { fs::create_symlink(m, db); }},
      {"journal linked to root's database",
       [](const std::string& db, const std::string& s, const std::string&) {
         // The database itself is valid and owned by the directory's owner, so only the planted
         // journal can cause the refusal.
         MakeBoardDatabase(db, {});
         chown(db.c_str(), kNobody, kNobody);
         fs::create_symlink(s, db + "-journal");
       }},
      {"database hard-linked to root's database",
       [](const std::string& db, const std::string& s, const std::string&) { fs::create_hard_link(s, db); }},
      {"database owned by another user",
       [](const std::string& db, const std::string&, const std::string&) {
         MakeBoardDatabase(db, {});
         // A uid that is neither root nor the data directory's owner.
         chown(db.c_str(), 12345, 12345);
       }},
      {"database is a FIFO",
       [](const std::string& db, const std::string&, const std::string&) { mkfifo(db.c_str(), 0666); }},
      {"journal is a FIFO",
       [](const std::string& db, const std::string&, const std::string&) {
         MakeBoardDatabase(db, {});
         chown(db.c_str(), kNobody, kNobody);
         mkfifo((db + "-journal").c_str(), 0666);
       }},
  };
  // Every plant is tried against all four commands, each given after --database.
  const std::vector<std::vector<std::string>> commands = {
      {"restore", backup}, {"import", "--replace", export_file}, {"backup", dir.path() + "/copy.mdb"}, {"check"}};
  for (const auto& a : attacks) {
    for (const auto& command : commands) {
      const std::string context = std::string(a.attack) + ", " + command[0];
      // Each pair starts clean: the directory is recreated and given to kNobody, and secret is
      // rebuilt, so nothing left by an earlier pair hides a change.
      fs::remove_all(data);
      fs::remove_all(dir.path() + "/private");
      fs::create_directory(data);
      fs::create_directory(dir.path() + "/private");
      ASSERT_EQ(chown(data.c_str(), kNobody, kNobody), 0);
      fs::remove(secret);
      MakeBoardDatabase(secret, {{"19980101.dat", "root's own"}});
      // 0600, root's only, as a private database would be.
      fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
      const std::string secret_bytes = FileBytes(secret);
      a.plant(database, secret, missing);

      std::vector<std::string> args = {"--database", database};
      args.insert(args.end(), command.begin(), command.end());
      ProgramResult r = RunAdmin(args);
      // 1 is what check returns for a finding, so a refusal must give a status other than both 0
      // and 1.
      EXPECT_NE(r.status, 0) << context << ": " << r.out;
      EXPECT_NE(r.status, 1) << context << ": " << r.out;  // refused, not a check's finding
      // The refusal is exactly one line on stderr.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << context << ": " << r.err;
      // Nothing outside the board may change: secret's bytes stay as they were, and neither
      // missing nor the backup copy comes into being.
      EXPECT_EQ(FileBytes(secret), secret_bytes) << context;
      EXPECT_FALSE(fs::exists(missing)) << context;
      EXPECT_FALSE(fs::exists(dir.path() + "/copy.mdb")) << context;
    }
  }
}

// The settings file beside the database is the data directory's owner's to
// replace too: root takes it as it takes the database, and never reads a
// file of root's through it.
TEST(RootTrust, RefusesASettingsFileTheDataDirectorysOwnerPlants) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the attacks are on a command run as root";
  constexpr uid_t kNobody = 65534;
  BoardDirectory dir;
  const std::string data = dir.path() + "/data";
  const std::string database = data + "/calendar.mdb";
  const std::string settings = data + "/calendar.conf";
  // The key appears nowhere else, so finding it in stderr would show root had read this file
  // through the settings path.
  const std::string secret = dir.path() + "/secret.env";  // root's, with a key no settings file has
  WriteFile(secret, "ROOT_ONLY_KEY = x\n");
  const struct {
    const char* plant;
    std::function<void()> make;
    // An empty refusal means the file is accepted and the backup must succeed.
    std::string refusal;  // empty: read, as the board's own file
  } cases[] = {
      {"a link to root's file", [&] { fs::create_symlink(secret, settings); }, "is a symbolic link"},
      {"a hard link to root's file", [&] { fs::create_hard_link(secret, settings); }, "has another hard link"},
      {"another user's file",
       [&] {
         WriteFile(settings, "time_zone = Asia/Tokyo\n");
         ASSERT_EQ(chown(settings.c_str(), 12345, 12345), 0);
       },
       "belongs to user 12345"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(settings.c_str(), 0666), 0); }, "is not a regular file"},
      {"the directory owner's file",
       [&] {
         WriteFile(settings, "time_zone = Asia/Tokyo\n");
         ASSERT_EQ(chown(settings.c_str(), kNobody, kNobody), 0);
       },
       ""},
  };
  // The database and directory belong to kNobody in every case, so only the settings file differs
  // between cases.
  for (const auto& c : cases) {
    fs::remove_all(data);
    fs::create_directory(data);
    MakeBoardDatabase(database, {{"19980720.dat", "live"}});
    ASSERT_EQ(chown(database.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(data.c_str(), kNobody, kNobody), 0);
    c.make();
    const std::string copy = dir.path() + "/copy.mdb";
    fs::remove(copy);
    // Backup is the command run here: it reads the settings file and writes a file that can be
    // checked for afterwards.
    ProgramResult r = RunAdmin({"--database", database, "backup", copy});
    EXPECT_EQ(r.err.find("ROOT_ONLY_KEY"), std::string::npos) << c.plant << ": " << r.err;
    if (c.refusal.empty()) {
      EXPECT_EQ(r.status, 0) << c.plant << ": " << r.err;
      EXPECT_TRUE(fs::exists(copy)) << c.plant;
    } else {
      EXPECT_NE(r.status, 0) << c.plant;
      // The message must be the settings path, a space, then the refusal text.
      EXPECT_NE(r.err.find(settings + " " + c.refusal), std::string::npos) << c.plant << ": " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.plant << ": " << r.err;
      // On refusal no copy may exist.
      EXPECT_FALSE(fs::exists(copy)) << c.plant;
    }
  }
}

// Opening a FIFO for reading blocks until a writer appears, so this test ends only if the FIFO is
// refused by its type before it is read.
TEST(RootTrust, ImportAccessOfAFifoIsRefusedAtOnce) {
  BoardDirectory dir;
  const std::string fifo = dir.path() + "/old.mdb";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ProgramResult r = RunAdmin({"--database", dir.database(), "import-access", fifo});
  EXPECT_EQ(r.status, 66) << r.err;
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
  // The refusal also leaves no database behind.
  EXPECT_FALSE(fs::exists(dir.database()));
}

// A database calendar-admin makes is its owner's only, as the board's is.
TEST(RootTrust, ADatabaseItMakesIsTheOwnersOnly) {
  BoardDirectory dir;
  // Under umask 022 a plainly created file would be 0644, so 0600 shows the tool sets the mode
  // itself.
  const mode_t mask = umask(022);
  ASSERT_EQ(RunAdmin({"--database", dir.database(), "init"}).status, 0);
  struct stat made;
  ASSERT_EQ(stat(dir.database().c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0600u);
  umask(mask);
}

// Backups and exports hold addresses and login names: the site owner's only.
TEST(RootTrust, BackupsAndExportsAreTheOwnersOnly) {
  BoardDirectory dir;
  ASSERT_EQ(Save(dir, "19980720.dat", "live").exit_status, 0);
  const mode_t mask = umask(022);
  for (const char* command : {"backup", "export"}) {
    const std::string file = dir.path() + "/out-" + command;
    ASSERT_EQ(RunAdmin({"--database", dir.database(), command, file}).status, 0) << command;
    struct stat made;
    ASSERT_EQ(stat(file.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0600u) << command;
  }
  // With the source made 0400, the backup comes out 0400, so a backup's mode follows its
  // database's rather than being a fixed 0600.
  ASSERT_EQ(chmod(dir.database().c_str(), 0400), 0);
  ASSERT_EQ(RunAdmin({"--database", dir.database(), "backup", dir.path() + "/tight"}).status, 0);
  struct stat tight;
  ASSERT_EQ(stat((dir.path() + "/tight").c_str(), &tight), 0);
  EXPECT_EQ(tight.st_mode & 0777, 0400u);
  umask(mask);
}
