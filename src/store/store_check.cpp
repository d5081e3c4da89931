/*
 * Reports what is wrong with a store without changing it, collecting problems as lines beside a
 * row count. A PostgreSQL store is walked through AllRows with only its keys checked. An SQLite
 * file is opened read-only and gets the integrity check, the schema check and per-day checks from
 * one grouped query. Of these checks, only a missing board table throws.
 */
#include "store/store_check.h"

#include "base/calendar_date.h"
#include "store/board_schema.h"
#include "store/keys.h"
#include "store/sqlite_handle.h"

namespace calendar {

namespace {

// The problem of a row's key, if the board would never write or show it.
void AddKeyProblem(const std::string& key, std::vector<std::string>& problems) {
  const std::optional<DayKey> date = ParseDayKey(std::string_view(key));
  if (!date) {
    // The key is quoted here because it may be empty or hold spaces; keys that did parse are shown
    // bare.
    problems.push_back("row \"" + key + "\": not a day key");
  } else if (!IsRealDay(*date)) {
    problems.push_back("row " + key + ": no month page shows this day");
  }
}

// A line for each row the board would never write or never show.
void AddRowProblems(SqliteDatabase& db, StoreCheck& check) {
  // One result row per distinct key. count(*) exposes duplicates, and max over the boolean is 1 if
  // any row of the group holds neither text nor null. For example, two rows for one day, one
  // holding a blob, give count 2 and max 1, hence two problems.
  SqliteStatement list(db,
                       "SELECT \"Date\", count(*), max(typeof(caldata) NOT IN ('text', 'null')) "
                       "FROM Calendar GROUP BY \"Date\" ORDER BY \"Date\"");
  while (list.Step()) {
    const std::string key(list.ColumnText(0));
    const long long count = list.ColumnInt64(1);
    // Adding count rather than one makes rows the table's total, duplicates included.
    check.rows += count;
    AddKeyProblem(key, check.problems);
    if (count > 1) check.problems.push_back("row " + key + ": " + std::to_string(count) + " rows for one day");
    if (list.ColumnInt64(2) != 0) check.problems.push_back("row " + key + ": entry is not text");
  }
}

}  // namespace

StoreCheck CheckStore(const StoreLocation& location, CalendarStore* store) {
  StoreCheck check;
  if (location.is_postgres()) {
    // Only keys are checked here; duplicates and entry types are left to PostgreSQL.
    for (const DayRow& row : store->AllRows()) {
      ++check.rows;
      AddKeyProblem(row.date, check.problems);
    }
    return check;
  }
  SqliteDatabase db(location.where, location.name.empty() ? location.where : location.name,
                    SqliteDatabase::Mode::kReadOnly);
  // The integrity check runs before the table check, but if the table is missing the throw
  // discards these problems.
  check.problems = IntegrityProblems(db);
  RequireBoardTable(db, "database " + (location.name.empty() ? location.where : location.name));
  const std::string schema = BoardSchemaProblem(db);
  if (!schema.empty()) check.problems.push_back("schema: " + schema);
  AddRowProblems(db, check);
  return check;
}

}  // namespace calendar
