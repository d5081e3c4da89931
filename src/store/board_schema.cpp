#include "store/board_schema.h"

#include <sqlite3.h>

#include <map>
#include <string_view>

#include "base/failure.h"
#include "store/sqlite_handle.h"
#include "store/sqlite_store.h"

namespace calendar {

void RequireBoardTable(SqliteDatabase& db, const std::string& what) {
  for (const char* column : {"Date", "caldata"}) {
    int rc = sqlite3_table_column_metadata(db.handle(), "main", "Calendar", column, nullptr, nullptr, nullptr,
                                           nullptr, nullptr);
    if (rc == SQLITE_ERROR) {
      throw Failure(Failure::Cause::kBadInput,
                    what + " is not a board database: it has no Calendar table with \"Date\" and \"caldata\"",
                    kFailureBadInput);
    }
    if (rc != SQLITE_OK) db.ThrowError("reading the schema", rc);
  }
}

void RequireBoardTableIn(const std::string& path) {
  SqliteDatabase db(path, path, SqliteDatabase::Mode::kReadOnly);
  RequireBoardTable(db, "database " + path);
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

namespace {

struct SchemaObject {
  std::string type;
  std::string table;
  std::string sql;  // runs of white space as one space
  bool operator==(const SchemaObject&) const = default;
};

std::string OneSpaced(std::string_view sql) {
  std::string out;
  for (char c : sql) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (!space) {
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Every object of db's schema by name, as SQLite keeps its CREATE statement:
// the text holds every column, constraint and table option.
std::map<std::string, SchemaObject> SchemaOf(SqliteDatabase& db) {
  SqliteStatement list(db, "SELECT name, type, tbl_name, coalesce(sql, '') FROM sqlite_schema");
  std::map<std::string, SchemaObject> objects;
  while (list.Step()) {
    objects[std::string(list.ColumnText(0))] =
        SchemaObject{std::string(list.ColumnText(1)), std::string(list.ColumnText(2)), OneSpaced(list.ColumnText(3))};
  }
  return objects;
}

// The database-wide settings a file carries in its header.
std::string SettingsOf(SqliteDatabase& db) {
  SqliteStatement read(db, "SELECT 'encoding ' || (SELECT * FROM pragma_encoding) || ', auto_vacuum ' || "
                           "(SELECT * FROM pragma_auto_vacuum) || ', application_id ' || "
                           "(SELECT * FROM pragma_application_id) || ', user_version ' || "
                           "(SELECT * FROM pragma_user_version)");
  return read.Step() ? std::string(read.ColumnText(0)) : "";
}

// The objects a board's database may lack: made by a version of the board
// before the entries' history, before one of the history's indexes or
// triggers, or before the change mark (the store adds those it lacks when it
// first lists or saves a change, or a feed reads the mark). The mark's table
// and the triggers that count the entries' changes come together.
bool MayBeMissing(const std::string& name, const std::map<std::string, SchemaObject>& present) {
  if (name == "CalendarHistoryDate" || name == "CalendarHistoryChanged" || name == "CalendarHistoryAddress" ||
      name == "CalendarHistoryUser" || name == "CalendarHistoryStampInsert" || name == "CalendarHistoryStampUpdate" ||
      name == "CalendarHistoryStampDelete") {
    return true;
  }
  if (name == "CalendarStamp" || name == "CalendarStampInsert" || name == "CalendarStampUpdate" ||
      name == "CalendarStampDelete") {
    return !present.contains("CalendarStamp");
  }
  return (name == "CalendarHistory" || name == "sqlite_sequence") && !present.contains("CalendarHistory");
}

}  // namespace

std::string BoardSchemaProblem(SqliteDatabase& db) {
  SqliteDatabase board(":memory:", "the board's schema");
  CreateSqliteSchema(board);
  const std::map<std::string, SchemaObject> expected = SchemaOf(board);
  const std::map<std::string, SchemaObject> present = SchemaOf(db);
  for (const auto& [name, object] : present) {
    const auto own = expected.find(name);
    if (own == expected.end()) return "it holds more than the board's table: " + object.type + " " + name;
    if (!(own->second == object)) {
      return "its " + object.type + " " + name + " is not the board's: " + object.sql + " (the board makes " +
             own->second.sql + ")";
    }
  }
  for (const auto& [name, object] : expected) {
    if (!present.contains(name) && !MayBeMissing(name, present)) return "it lacks the board's " + object.type + " " + name;
  }
  const std::string settings = SettingsOf(db);
  const std::string own_settings = SettingsOf(board);
  if (settings != own_settings) return "its settings are " + settings + " (the board's: " + own_settings + ")";
  return "";
}

long long CountRows(SqliteDatabase& db) {
  SqliteStatement count(db, "SELECT count(*) FROM Calendar");
  return count.Step() ? count.ColumnInt64(0) : 0;
}

}  // namespace calendar
