/*
 * Backs a store up into a new SQLite file at path, by one of two routes chosen by the location's
 * kind. A PostgreSQL store is copied through a freshly opened SQLite store, its rows first and
 * then its versions. An SQLite file is checked for the board's table and then copied whole into
 * path. Either way the finished copy is reopened read-only and must pass the integrity check
 * before its row count is returned.
 */
#include "store/store_backup.h"

#include <limits>

#include "base/failure.h"
#include "store/board_schema.h"
#include "store/sqlite_copy.h"
#include "store/sqlite_handle.h"
#include "store/sqlite_store.h"

namespace calendar {

namespace {

void CopyRowsAndHistory(CalendarStore& from, const std::string& path) {
  // path serves as both the file to open and its name in failures.
  std::unique_ptr<CalendarStore> into = OpenSqliteStore(path, path);
  // The snapshot is held until the function returns, so both readers below see the same state even
  // while saves go on.
  const std::unique_ptr<CalendarStore::ReadScope> snapshot = from.BeginSnapshot();
  // A batch at a time, within the one snapshot; the versions oldest first.
  into->WriteRowsFrom(from.RowReader(), WriteRule::kIntoEmpty);
  // The smallest long long in both fields puts the start before every possible version, so the
  // whole history is copied.
  constexpr long long kFirst = std::numeric_limits<long long>::min();
  into->AddVersionsFrom(from.VersionReader({.after = VersionPosition{kFirst, kFirst}}));
}

}  // namespace

long long BackUpStore(const StoreLocation& location, CalendarStore* store, const std::string& path) {
  if (location.is_postgres()) {
    CopyRowsAndHistory(*store, path);
  } else {
    const std::string name = location.name.empty() ? location.where : location.name;
    SqliteDatabase live(location.where, name);
    RequireBoardTable(live, "database " + name);
    SqliteDatabase copy(path, path);
    CopyDatabase(live, copy);
    RenewChangeOrigin(copy);
  }
  // Reopening read-only lets the integrity check cover the output of both branches without being
  // able to change it.
  SqliteDatabase copy(path, path, SqliteDatabase::Mode::kReadOnly);
  const std::vector<std::string> problems = IntegrityProblems(copy);
  // Only the first problem is reported.
  if (!problems.empty()) ThrowInternal("the copy fails SQLite's integrity check: " + problems[0], kFailureIo);
  return CountRows(copy);
}

}  // namespace calendar
