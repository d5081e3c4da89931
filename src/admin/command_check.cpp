// check: SQLite's integrity check and the board's own rules for its rows,
// read without changing anything.
#include <cstdio>
#include <string>
#include <vector>

#include "admin/board_schema.h"
#include "admin/command_args.h"
#include "admin/commands.h"
#include "admin/database_file.h"
#include "admin/entry_import.h"
#include "store/keys.h"
#include "store/sqlite_handle.h"

namespace calendar {

namespace {

// The problem of a row's key, if the board would never write or show it.
void AddKeyProblem(const std::string& key, std::vector<std::string>& problems) {
  const Text date = FromUtf8(key);
  if (!IsDayKey(date)) {
    problems.push_back("row \"" + key + "\": not a day key");
  } else if (!IsShownDay(date)) {
    problems.push_back("row " + key + ": no month page shows this day");
  }
}

// A line for each row the board would never write or never show.
std::vector<std::string> RowProblems(SqliteDatabase& db, long long& rows) {
  SqliteStatement list(db, "SELECT \"Date\", count(*), max(typeof(caldata) NOT IN ('text', 'null')) "
                           "FROM Calendar GROUP BY \"Date\" ORDER BY \"Date\"");
  std::vector<std::string> problems;
  while (list.Step()) {
    const std::string key(list.ColumnText(0));
    const long long count = list.ColumnInt64(1);
    rows += count;
    AddKeyProblem(key, problems);
    if (count > 1) problems.push_back("row " + key + ": " + std::to_string(count) + " rows for one day");
    if (list.ColumnInt64(2) != 0) problems.push_back("row " + key + ": entry is not text");
  }
  return problems;
}

// PostgreSQL keeps its own pages sound and its table's key unique and text:
// what is left to check is the keys.
std::vector<std::string> PostgresProblems(const std::string& database, long long& rows) {
  std::vector<std::string> problems;
  for (const DayRow& row : OpenBoardStore(database)->AllRows()) {
    ++rows;
    AddKeyProblem(ToUtf8(row.date), problems);
  }
  return problems;
}

void Report(const std::string& database, long long rows, const std::vector<std::string>& problems) {
  for (const std::string& problem : problems) std::printf("%s\n", problem.c_str());
  std::printf("%s: %lld rows, %zu %s\n", DatabaseName(database).c_str(), rows, problems.size(),
              problems.size() == 1 ? "problem" : "problems");
}

int RunCheck(const CommandContext& context) {
  CommandArgs(context.args, {}).Operands(0, 0, "");
  if (!context.settings_problem.empty()) std::printf("settings: %s\n", context.settings_problem.c_str());
  const int settings_status = context.settings_problem.empty() ? kExitOk : kExitProblemFound;
  if (IsPostgresDatabase(context.database)) {
    long long rows = 0;
    const std::vector<std::string> problems = PostgresProblems(context.database, rows);
    Report(context.database, rows, problems);
    return problems.empty() ? settings_status : kExitProblemFound;
  }
  RequireBoardFiles(context.database);
  RequireRegularFile(context.database, "database");
  SqliteDatabase db(context.database, context.database, SqliteDatabase::Mode::kReadOnly);
  std::vector<std::string> problems = IntegrityProblems(db);
  RequireBoardTable(db, "database " + context.database);
  const std::string schema = BoardSchemaProblem(db);
  if (!schema.empty()) problems.push_back("schema: " + schema);
  long long rows = 0;
  for (std::string& problem : RowProblems(db, rows)) problems.push_back(std::move(problem));
  Report(context.database, rows, problems);
  return problems.empty() ? settings_status : kExitProblemFound;
}

}  // namespace

const AdminCommand kCheckCommand = {
    "check", "", "integrity and the board's own rules; changes nothing",
    "Reads the site's settings file and reports a failure of it (file, line and key).\n"
    "Opens the database read-only and reports, one line each: what SQLite's\n"
    "integrity check finds, a schema that is not the board's, rows whose key is not a day key (yyyymmdd.dat), rows\n"
    "of a day no month page shows (such as 20260230.dat or 19980700.dat), days\n"
    "with more than one row, and entries that are not text. Exits 0 when it finds\n"
    "nothing and 1 when it finds a problem.\n",
    {}, RunCheck};

}  // namespace calendar
