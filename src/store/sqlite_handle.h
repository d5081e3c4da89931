// Owners of an SQLite connection, a prepared statement and a write
// transaction. Every error becomes an internal Failure carrying SQLite's
// message and extended code (SqliteFailureNumber).
#pragma once

#include <string>
#include <string_view>

#include "base/failure.h"

struct sqlite3;
struct sqlite3_stmt;

namespace calendar {

class SqliteDatabase {
 public:
  enum class Mode {
    kReadWrite,  // creating the file, 0600, when missing
    kReadOnly,   // never creating or changing the file
  };

  // Opens the database file at path and sets a busy timeout so that
  // concurrent writers wait for each other. name is how failures refer to
  // the file.
  SqliteDatabase(const std::string& path, const std::string& name, Mode mode = Mode::kReadWrite);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Runs statements that return no rows.
  void Execute(const char* sql);

  // Whether the schema holds a table of that name; throws when the schema
  // cannot be read (the file is not a database, or is locked too long).
  bool HasTable(const char* name);

  // Rows changed by the last INSERT, UPDATE or DELETE.
  int Changes();

  // Throws the connection's last error, prefixed by what was being done.
  [[noreturn]] void ThrowError(std::string_view doing, int code);

  sqlite3* handle() { return db_; }

 private:
  Failure ErrorOf(std::string_view doing, int code);

  sqlite3* db_ = nullptr;
  std::string path_;
  std::string name_;
};

class SqliteStatement {
 public:
  // Prepares sql once; throws when it does not compile.
  SqliteStatement(SqliteDatabase& db, std::string_view sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Parameters are numbered from 1. Text is UTF-8 of the given length, so
  // NUL characters are kept.
  void BindText(int index, std::string_view utf8);
  void BindNull(int index);
  void BindInt64(int index, long long value);

  // Advances to the next row; false when there is none.
  bool Step();

  // Ends the statement's current run, so it holds no read open, and keeps
  // its bindings for the next run.
  void Reset();

  // Columns are numbered from 0; valid until the next Step.
  bool ColumnIsNull(int column);
  std::string_view ColumnText(int column);
  long long ColumnInt64(int column);

 private:
  SqliteDatabase& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// A write transaction (BEGIN IMMEDIATE) on db, rolled back on destruction
// unless Commit succeeded. Statements run inside it must be reset or
// finalized before Commit.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteDatabase& db);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;

  void Commit();

 private:
  SqliteDatabase& db_;
  bool open_ = true;
};

}  // namespace calendar
