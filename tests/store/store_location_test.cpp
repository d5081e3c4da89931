// Which store the board and calendar-admin open, from the settings file, the
// server setting and where each program looks.
#include <gtest/gtest.h>

#include "base/failure.h"
#include "store/store_location.h"

using namespace calendar;

namespace {

// One resolution to check: what labels it in failure output, choice is the input, and kind, where
// and name are what ResolveStoreLocation must return.
struct Case {
  const char* what;
  StoreChoice choice;
  StoreLocation::Kind kind;
  // For a file, a relative path is joined to the settings file's directory ("data/board.mdb" under
  // "/srv/cgi" gives "/srv/cgi/data/board.mdb"), an empty directory leaves the path as written,
  // and "/" gives "/board.mdb"; a connection string is kept whole.
  const char* where;
  // The file's base name for a path from the settings file, the path as given for --database, and
  // "PostgreSQL" for any connection string.
  const char* name;
};

// Short aliases keep each table row to a line or two.
constexpr auto kFile = StoreLocation::Kind::kSqliteFile;
constexpr auto kPostgres = StoreLocation::Kind::kPostgres;

// The board passes no --database and its executable's directory for both
// directories (its calendar.conf lies there); calendar-admin its --database,
// the directory of the settings file it read (--settings, beside --database,
// or the installed board's) and the installed board's cgi-bin directory.
const Case kCases[] = {
    {"nothing named: calendar.mdb beside the board", {{}, {}, "", "/srv/cgi", "/srv/cgi"}, kFile,
     "/srv/cgi/calendar.mdb", "calendar.mdb"},
    {"the tool's settings elsewhere name none: the installed board's", {{}, {}, "", "/home/owner", "/usr/lib/cgi-bin"},
     kFile, "/usr/lib/cgi-bin/calendar.mdb", "calendar.mdb"},
    {"a relative path, from the settings file's directory", {{}, {}, "data/board.mdb", "/srv/cgi", "/srv/cgi"}, kFile,
     "/srv/cgi/data/board.mdb", "board.mdb"},
    {"the tool's --settings elsewhere: from that file's directory",
     {{}, {}, "../board.mdb", "/home/owner/site", "/usr/lib/cgi-bin"}, kFile, "/home/owner/site/../board.mdb",
     "board.mdb"},
    {"--settings in the current directory: the path as written", {{}, {}, "board.mdb", "", "/usr/lib/cgi-bin"}, kFile,
     "board.mdb", "board.mdb"},
    {"the settings file in /", {{}, {}, "board.mdb", "/", "/"}, kFile, "/board.mdb", "board.mdb"},
    {"an absolute path as it is", {{}, {}, "/var/lib/board/calendar.mdb", "/srv/cgi", "/srv/cgi"}, kFile,
     "/var/lib/board/calendar.mdb", "calendar.mdb"},
    {"a keyword connection string", {{}, {}, "host=/run/postgresql dbname=board", "/srv/cgi", "/srv/cgi"}, kPostgres,
     "host=/run/postgresql dbname=board", "PostgreSQL"},
    {"a URI", {{}, {}, "postgresql://board@localhost/board", "/srv/cgi", "/srv/cgi"}, kPostgres,
     "postgresql://board@localhost/board", "PostgreSQL"},
    {"the server setting alone", {{}, "dbname=board", "", "/srv/cgi", "/srv/cgi"}, kPostgres, "dbname=board",
     "PostgreSQL"},
    {"the server setting and the same database", {{}, "dbname=board", "dbname=board", "/srv/cgi", "/srv/cgi"},
     kPostgres, "dbname=board", "PostgreSQL"},
    {"--database, relative to the current directory", {"board.mdb", {}, "", "/srv/cgi", "/usr/lib/cgi-bin"},
     kFile, "board.mdb", "board.mdb"},
    {"--database over the server setting and the settings file, which differ",
     {"/var/lib/board/calendar.mdb", "dbname=a", "dbname=b", "/srv/cgi", "/srv/cgi"}, kFile,
     "/var/lib/board/calendar.mdb", "/var/lib/board/calendar.mdb"},
    {"--database a connection string", {"dbname=board", {}, "/srv/board.mdb", "/srv/cgi", "/srv/cgi"}, kPostgres,
     "dbname=board", "PostgreSQL"},
};

// EXPECT_EQ does not stop the loop, so every row is checked even after one fails, and streaming
// what names the failing row.
TEST(StoreLocationTest, ResolvesEachChoice) {
  for (const Case& c : kCases) {
    const StoreLocation location = ResolveStoreLocation(c.choice);
    EXPECT_EQ(location.kind, c.kind) << c.what;
    EXPECT_EQ(location.where, c.where) << c.what;
    EXPECT_EQ(location.name, c.name) << c.what;
  }
}

// Each choice has no --database while the server setting and the settings file name different
// databases, so resolution must throw rather than pick one.
TEST(StoreLocationTest, RefusesTwoDifferentDatabasesNamingNeither) {
  const StoreChoice conflicts[] = {
      {{}, "host=elsewhere password=s3cret", "dbname=board", "/srv/cgi", "/srv/cgi"},
      {{}, "host=elsewhere password=s3cret", "calendar.mdb", "/srv/cgi", "/srv/cgi"},
  };
  for (const StoreChoice& choice : conflicts) {
    try {
      ResolveStoreLocation(choice);
      // Reached only when resolution returned, so a choice that resolves without a failure fails
      // the test.
      ADD_FAILURE() << "no failure for " << choice.database;
    } catch (const Failure& failure) {
      // what() and detail() are searched together, so neither part may carry the password or the
      // choice's database text.
      const std::string message = std::string(failure.what()) + failure.detail();
      EXPECT_NE(message.find("name different databases"), std::string::npos) << message;
      EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
      EXPECT_EQ(message.find(choice.database), std::string::npos) << message;
      // Beyond the wording, the failure must carry the bad-settings number.
      EXPECT_EQ(failure.number(), kFailureBadSettings);
    }
  }
}

}  // namespace
