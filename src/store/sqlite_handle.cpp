#include "store/sqlite_handle.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include "store/access_file.h"

namespace calendar {

namespace {

// Long enough for a burst of concurrent saves to pass; a lock held past it is
// a failure.
constexpr int kBusyTimeoutMs = 10000;

// SQLite's defaults suit a long-running process; each request here is a new
// one, which pays for every page of memory it touches. So the page cache
// starts without its bulk allocation (some twenty pages, where a request
// reads a handful) and no memory statistics are kept. Takes effect only
// before SQLite initializes, that is before the first connection.
void ConfigureForShortProcess() {
  static const bool configured = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) == SQLITE_OK &&
                                 sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)configured;
}

// Makes a missing database file for its owner alone: it holds entries,
// addresses and logins, and SQLite gives its journals the file's mode. A
// file that exists, or a link in its place, keeps its mode; a file that
// cannot be made here is left for SQLite to report.
void CreateOwnersOnly(const std::string& path) {
  if (path.empty() || path == ":memory:") return;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

}  // namespace

SqliteDatabase::SqliteDatabase(const std::string& path, const std::string& name, Mode mode)
    : path_(path), name_(name) {
  ConfigureForShortProcess();
  const int access = mode == Mode::kReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (mode == Mode::kReadWrite) CreateOwnersOnly(path);
  int rc = sqlite3_open_v2(path.c_str(), &db_, access | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Failure failure = ErrorOf("opening", rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw failure;
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close_v2(db_); }

Failure SqliteDatabase::ErrorOf(std::string_view doing, int code) {
  std::string message = "Calendar store " + name_ + ": " + std::string(doing) + ": " +
                        (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
  int number = db_ ? sqlite3_extended_errcode(db_) : code;
  // A site that copied its old directory still has the Access file under
  // the board's name: say what it is and how to bring its entries across.
  if ((code & 0xFF) == SQLITE_NOTADB && IsAccessDatabase(path_)) {
    message = "Calendar store " + name_ + " is a Microsoft Access database, not the board's SQLite database; " +
              "bring its entries across with \"calendar-admin import-access\"";
  }
  return Failure(Failure::Cause::kInternal, message, SqliteFailureNumber(number == SQLITE_OK ? code : number));
}

void SqliteDatabase::ThrowError(std::string_view doing, int code) { throw ErrorOf(doing, code); }

void SqliteDatabase::Execute(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) ThrowError("running \"" + std::string(sql).substr(0, 60) + "\"", rc);
}

int SqliteDatabase::Changes() { return sqlite3_changes(db_); }

bool SqliteDatabase::HasTable(const char* name) {
  int rc = sqlite3_table_column_metadata(db_, "main", name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return true;
  if (rc == SQLITE_ERROR) return false;  // the schema was read and has no such table
  ThrowError("reading the schema", rc);
}

SqliteStatement::SqliteStatement(SqliteDatabase& db, std::string_view sql) : db_(db) {
  int rc = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) db.ThrowError("preparing a query", rc);
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

void SqliteStatement::BindText(int index, std::string_view utf8) {
  int rc = sqlite3_bind_text(stmt_, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) db_.ThrowError("binding a value", rc);
}

void SqliteStatement::BindNull(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) db_.ThrowError("binding a value", rc);
}

void SqliteStatement::BindInt64(int index, long long value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) db_.ThrowError("binding a value", rc);
}

bool SqliteStatement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.ThrowError("running a query", rc);
}

void SqliteStatement::Reset() { sqlite3_reset(stmt_); }

bool SqliteStatement::ColumnIsNull(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string_view SqliteStatement::ColumnText(int column) {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  return text ? std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(size)) : std::string_view();
}

long long SqliteStatement::ColumnInt64(int column) { return sqlite3_column_int64(stmt_, column); }

SqliteTransaction::SqliteTransaction(SqliteDatabase& db) : db_(db) { db_.Execute("BEGIN IMMEDIATE"); }

SqliteTransaction::~SqliteTransaction() {
  // Only when Commit was never reached or failed; a rollback that fails
  // leaves the transaction to end with the connection.
  if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::Commit() {
  db_.Execute("COMMIT");
  open_ = false;
}

}  // namespace calendar
