// The files calendar-admin works on: the board's database and the files a
// command reads or writes beside it.
#pragma once

#include <memory>
#include <string>

#include "store/store.h"

// The calendar.mdb of the installed board: in the cgi-bin directory the build
// was configured with, through its link into the data directory when it is
// one.
std::string DefaultDatabasePath();

// Throws a Failure (kFailureNoInput) unless path names an existing regular
// file (after links). what names the file in the message ("database").
void RequireRegularFile(const std::string& path, const std::string& what);

// Whether a and b name one existing file (through links).
bool SameFile(const std::string& a, const std::string& b);

// Whether the file at path begins with SQLite's header.
bool HasSqliteHeader(const std::string& path);

// The board's existing database at path as a store. Throws a Failure
// (kFailureNoInput) when there is no such file and (kFailureBadInput) when it
// lacks the board's table.
std::unique_ptr<CalendarStore> OpenBoardStore(const std::string& path);

// The board's database file at a path that may not exist yet. When it does
// not, the constructor creates it empty, owned (when run as root) by the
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
// Commit renames over path and the destructor otherwise removes. Throws a
// Failure (kFailureCannotCreate) when it cannot be made or renamed.
class ReplacingFile {
 public:
  explicit ReplacingFile(const std::string& path);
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
