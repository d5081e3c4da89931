// The files calendar-admin works on: the board's database and the files a
// command reads or writes beside it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "admin/database_guard.h"
#include "store/store.h"

namespace calendar {

// How calendar-admin names itself to a PostgreSQL server (application_name).
inline constexpr char kAdminApplicationName[] = "calendar-admin";

// The calendar.mdb of the installed board: in the cgi-bin directory the build
// was configured with, through its link into the data directory when it is
// one (TrustedDatabasePath).
std::string DefaultDatabasePath();

// Whether a and b name one existing file (through links).
bool SameFile(const std::string& a, const std::string& b);

// Whether the file at path begins with SQLite's header.
bool HasSqliteHeader(const std::string& path);

// Whether database names a PostgreSQL database (a connection string) rather
// than an SQLite file.
bool IsPostgresDatabase(const std::string& database);

// How output and messages name database: its path, or "the PostgreSQL
// database", never a connection string, which may hold a password.
std::string DatabaseName(const std::string& database);

// The store at database, an SQLite file's path or a connection string, as
// calendar-admin opens it (OpenStore); an SQLite file is created when missing.
std::unique_ptr<CalendarStore> OpenAdminStore(const std::string& database);

// The board's existing database as a store: the SQLite file at database, or
// the PostgreSQL database it names (its table created when missing). Throws
// a Failure (kFailureNoInput) when there is no such file and
// (kFailureBadInput) when it lacks the board's table.
std::unique_ptr<CalendarStore> OpenBoardStore(const std::string& database);

// The board's database file at a path that may not exist yet, refused as
// RequireBoardFiles refuses (a link at path is never followed). When it does
// not, the constructor creates it empty, 0600, owned (when run as root) by the
// owner and group of its directory, as the web server needs it, and the
// destructor removes it again unless Keep was called: a command that fails
// leaves no file behind. Throws a Failure when the file cannot be made, or
// when it is an Access database (the old board's file left in place).
class DatabaseTarget {
 public:
  explicit DatabaseTarget(const std::string& path);
  ~DatabaseTarget();
  DatabaseTarget(const DatabaseTarget&) = delete;
  DatabaseTarget& operator=(const DatabaseTarget&) = delete;

  void Keep() { created_ = false; }

 private:
  std::string path_;
  bool created_ = false;
};

// A file written in full or not at all: a temporary file beside path, which
// Commit renames over path and the destructor otherwise removes. It is made
// 0600, or mode where that is tighter. Throws a Failure (kFailureCannotCreate)
// when it cannot be made or renamed.
class ReplacingFile {
 public:
  explicit ReplacingFile(const std::string& path, mode_t mode = 0600);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  const std::string& temporary_path() const { return temporary_; }
  int fd() const { return fd_; }  // open for writing until Commit
  void Commit();

 private:
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace calendar
