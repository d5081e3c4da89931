#include "admin/sqlite_copy.h"

#include <sqlite3.h>

#include "store/sqlite_handle.h"

void CopyDatabase(SqliteDatabase& from, SqliteDatabase& into) {
  sqlite3_backup* backup = sqlite3_backup_init(into.handle(), "main", from.handle(), "main");
  if (!backup) into.ThrowError("starting the copy", sqlite3_errcode(into.handle()));
  const int rc = sqlite3_backup_step(backup, -1);
  const int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) into.ThrowError("copying", rc);
  if (finished != SQLITE_OK) into.ThrowError("copying", finished);
}

std::vector<std::string> IntegrityProblems(SqliteDatabase& db) {
  SqliteStatement check(db, "PRAGMA integrity_check");
  std::vector<std::string> problems;
  while (check.Step()) {
    std::string line(check.ColumnText(0));
    if (line != "ok") problems.push_back(std::move(line));
  }
  return problems;
}

std::string BoardSchemaProblem(SqliteDatabase& db) {
  SqliteStatement foreign(db, "SELECT type || ' ' || name FROM sqlite_schema WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                              "AND NOT (type = 'table' AND name = 'Calendar') "
                              "AND NOT (type = 'index' AND tbl_name = 'Calendar')");
  if (foreign.Step()) return "it holds more than the board's table: " + std::string(foreign.ColumnText(0));
  SqliteStatement unique(db, "SELECT 1 FROM pragma_index_list('Calendar') AS list WHERE list.\"unique\" AND "
                             "(SELECT group_concat(name) FROM pragma_index_info(list.name)) = 'Date'");
  if (!unique.Step()) return "its \"Date\" column has no unique index";
  return "";
}

long long CountRows(SqliteDatabase& db) {
  SqliteStatement count(db, "SELECT count(*) FROM Calendar");
  return count.Step() ? count.ColumnInt64(0) : 0;
}
