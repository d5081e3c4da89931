// calendar-admin on a PostgreSQL database, run as a site owner runs it: every
// command through a connection string (or CALENDAR_DATABASE_URL), copies
// between SQLite and PostgreSQL in both directions, and never the connection
// string in its output.
#include <gtest/gtest.h>

#include <filesystem>

#include "admin_tool/board_files.h"
#include "admin_tool/program_runner.h"
#include "postgresql/pg_test_server.h"

namespace {

const std::string kSecret = "Unused-Secret-7";

class PostgresAdmin : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/calendar-admin-pg-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The test server trusts its socket, so the password is never used; it
    // must still never be shown.
    url_ = NewScratchSchema() + " password=" + kSecret;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // calendar-admin --database URL args..., checked for the connection string.
  ProgramResult Admin(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {"--database", url_});
    return Checked(RunAdmin(args, input));
  }
  ProgramResult Checked(ProgramResult r) {
    for (const std::string& text : {r.out, r.err}) {
      EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
      EXPECT_EQ(text.find(url_), std::string::npos) << text;
    }
    return r;
  }
  std::string Rows() { return Admin({"export"}).out; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_, url_;
};

const std::string kExport =
    "{\"date\": \"19980720.dat\", \"text\": \"Meeting\\r\\nat ten ～①\"}\n{\"date\": \"19980721.dat\", \"text\": null}\n";

TEST_F(PostgresAdmin, EveryCommandWorksOnPostgres) {
  EXPECT_EQ(Admin({"init"}).status, 0);
  WriteFile(Path("entries.jsonl"), kExport);
  ProgramResult imported = Admin({"import", Path("entries.jsonl")});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(Rows(), kExport);
  EXPECT_EQ(Admin({"import", Path("entries.jsonl")}).status, 64);  // holds entries: say what wins
  ProgramResult check = Admin({"check"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("2 rows, 0 problems"), std::string::npos) << check.out;

  // A backup of PostgreSQL is an export; restore takes it, and an SQLite backup.
  EXPECT_EQ(Admin({"backup", Path("backup.jsonl")}).status, 0);
  EXPECT_EQ(FileBytes(Path("backup.jsonl")), kExport);
  MakeBoardDatabase(Path("other.mdb"), {{"20000101.dat", "from SQLite"}, {"20000102.dat", std::nullopt}});
  EXPECT_EQ(Admin({"restore", Path("other.mdb")}).status, 0);
  EXPECT_EQ(Rows(), "{\"date\": \"20000101.dat\", \"text\": \"from SQLite\"}\n{\"date\": \"20000102.dat\", \"text\": null}\n");
  EXPECT_EQ(Admin({"restore", Path("backup.jsonl")}).status, 0);
  EXPECT_EQ(Rows(), kExport);

  // The setting selects the database when --database is not given.
  ProgramResult from_setting =
      Checked(RunProgram({CALENDAR_ADMIN_PATH, "export"}, {{"CALENDAR_DATABASE_URL", url_}, {"PATH", "/usr/bin:/bin"}}));
  EXPECT_EQ(from_setting.out, kExport) << from_setting.err;
}

// SQLite to PostgreSQL and back, Null kept; a destination with entries is
// refused unless told what wins, and then written in one piece.
TEST_F(PostgresAdmin, CopyBetweenStores) {
  MakeBoardDatabase(Path("site.mdb"), {{"19980720.dat", "a"}, {"19980721.dat", std::nullopt}, {"19980722.dat", ""}});
  ProgramResult up = Checked(RunAdmin({"--database", Path("site.mdb"), "copy", "--to", url_}));
  EXPECT_EQ(up.status, 0) << up.err;
  EXPECT_EQ(Rows(),
            "{\"date\": \"19980720.dat\", \"text\": \"a\"}\n{\"date\": \"19980721.dat\", \"text\": null}\n"
            "{\"date\": \"19980722.dat\", \"text\": \"\"}\n");

  EXPECT_EQ(Admin({"copy", "--to", Path("back.mdb")}).status, 0);
  EXPECT_EQ(ReadRows(Path("back.mdb")), ReadRows(Path("site.mdb")));

  // The history comes along, once.
  RunSql(Path("site.mdb"),
         "CREATE TABLE CalendarHistory (id INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" TEXT NOT NULL, caldata TEXT, "
         "changed_at INTEGER NOT NULL, address TEXT NOT NULL, user TEXT NOT NULL);"
         "INSERT INTO CalendarHistory (\"Date\", caldata, changed_at, address, user) "
         "VALUES ('19980720.dat', 'older', 1000, '192.0.2.1', 'alice')");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Checked(RunAdmin({"--database", Path("site.mdb"), "copy", "--to", url_, "--replace"})).status, 0);
  }
  ProgramResult shown = Admin({"show", "19980720.dat", "1"});
  EXPECT_EQ(shown.out, "older") << shown.err;
  EXPECT_EQ(Admin({"prune", "--before", "1970-01-02T00:00:00Z"}).status, 0);
  EXPECT_NE(Admin({"show", "19980720.dat", "1"}).status, 0);  // pruned

  MakeBoardDatabase(Path("newer.mdb"), {{"19980720.dat", "newer"}});
  ProgramResult refused = Checked(RunAdmin({"--database", Path("newer.mdb"), "copy", "--to", url_}));
  EXPECT_EQ(refused.status, 64);
  EXPECT_NE(refused.err.find("--replace"), std::string::npos) << refused.err;
  EXPECT_EQ(Checked(RunAdmin({"--database", Path("newer.mdb"), "copy", "--to", url_, "--prefer-imported"})).status, 0);
  EXPECT_NE(Rows().find("\"newer\""), std::string::npos);
  EXPECT_EQ(Checked(RunAdmin({"--database", Path("newer.mdb"), "copy", "--to", url_, "--replace"})).status, 0);
  EXPECT_EQ(Rows(), "{\"date\": \"19980720.dat\", \"text\": \"newer\"}\n");

  // U+0000 has no place in PostgreSQL: the whole copy fails, nothing changes.
  MakeBoardDatabase(Path("nul.mdb"), {{"19990101.dat", "ok"}});
  RunSql(Path("nul.mdb"), "INSERT INTO Calendar VALUES ('19990102.dat', 'a' || char(0) || 'b')");
  ProgramResult nul = Checked(RunAdmin({"--database", Path("nul.mdb"), "copy", "--to", url_, "--replace"}));
  EXPECT_NE(nul.status, 0);
  EXPECT_NE(nul.err.find("U+0000"), std::string::npos) << nul.err;
  EXPECT_EQ(Rows(), "{\"date\": \"19980720.dat\", \"text\": \"newer\"}\n");
}

TEST_F(PostgresAdmin, AnUnreachableServerFailsWithoutTheConnectionString) {
  const std::string unreachable = "host=127.0.0.1 port=1 dbname=calendar password=" + kSecret;
  for (const char* command : {"export", "check", "init"}) {
    ProgramResult r = Checked(RunAdmin({"--database", unreachable, command}));
    EXPECT_NE(r.status, 0) << command;
    EXPECT_NE(r.err.find("Connection refused"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(unreachable), std::string::npos) << r.err;
  }
}

}  // namespace
