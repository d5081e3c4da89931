#include "admin/board_schema.h"

#include <sqlite3.h>

#include "admin/admin_failure.h"
#include "gateway/failure.h"
#include "store/sqlite_handle.h"

void RequireBoardTable(SqliteDatabase& db, const std::string& what) {
  for (const char* column : {"Date", "caldata"}) {
    // SQLite returns SQLITE_ERROR when the table or column does not exist, and that case is
    // reported as bad input naming what; any other non-OK code is a failure of reading itself and
    // goes to ThrowError.
    int rc = sqlite3_table_column_metadata(db.handle(), "main", "Calendar", column, nullptr, nullptr, nullptr,
                                           nullptr, nullptr);
    if (rc == SQLITE_ERROR) {
      ThrowInternal(what + " is not a board database: it has no Calendar table with \"Date\" and \"caldata\"",
                    kFailureBadInput);
    }
    if (rc != SQLITE_OK) db.ThrowError("reading the schema", rc);
  }
}

std::vector<std::string> IntegrityProblems(SqliteDatabase& db) {
  SqliteStatement check(db, "PRAGMA integrity_check");
  std::vector<std::string> problems;
  while (check.Step()) {
    std::string line(check.ColumnText(0));
    // Every line but "ok" is kept, so a sound database gives an empty vector.
    if (line != "ok") problems.push_back(std::move(line));
  }
  return problems;
}

std::string BoardSchemaProblem(SqliteDatabase& db) {
  // The underscore is escaped so it is not a LIKE wildcard: only SQLite's own sqlite_ objects are
  // passed over. The first other object found is enough to refuse.
  SqliteStatement foreign(db, "SELECT type || ' ' || name FROM sqlite_schema WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                              "AND NOT (type = 'table' AND name IN ('Calendar', 'CalendarHistory')) "
                              "AND NOT (type = 'index' AND tbl_name IN ('Calendar', 'CalendarHistory'))");
  if (foreign.Step()) return "it holds more than the board's table: " + std::string(foreign.ColumnText(0));
  // The entries' history, when there is one, must take the board's saves.
  SqliteStatement history(db, "SELECT group_concat(name, ' ') FROM pragma_table_info('CalendarHistory')");
  // A NULL from group_concat means there is no CalendarHistory table, which is allowed. When the
  // table exists, its column names, joined in declared order, must match exactly: an extra column
  // or a different order fails.
  if (history.Step() && !history.ColumnIsNull(0) && history.ColumnText(0) != "id Date caldata changed_at address user") {
    return "its CalendarHistory table is not the board's history: " + std::string(history.ColumnText(0));
  }
  // Matches only a unique index whose sole column is Date; a two-column index would concatenate to
  // "Date,x" and not match.
  SqliteStatement unique(db, "SELECT 1 FROM pragma_index_list('Calendar') AS list WHERE list.\"unique\" AND "
                             "(SELECT group_concat(name) FROM pragma_index_info(list.name)) = 'Date'");
  if (!unique.Step()) return "its \"Date\" column has no unique index";
  return "";
}

long long CountRows(SqliteDatabase& db) {
  SqliteStatement count(db, "SELECT count(*) FROM Calendar");
  return count.Step() ? count.ColumnInt64(0) : 0;
}
