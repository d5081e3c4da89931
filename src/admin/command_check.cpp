// check: SQLite's integrity check and the board's own rules for its rows,
// read without changing anything.
#include <cstdio>
#include <string>
#include <vector>

#include "admin/command_args.h"
#include "admin/commands.h"
#include "admin/database_file.h"
#include "store/store_check.h"
#include "store/store_location.h"

namespace calendar {

namespace {

// Prints each problem, then a summary such as "NAME: 120 rows, 1 problem"; the singular is used
// only for exactly one.
void Report(const std::string& database, long long rows, const std::vector<std::string>& problems) {
  for (const std::string& problem : problems) std::printf("%s\n", problem.c_str());
  std::printf("%s: %lld rows, %zu %s\n", DatabaseName(database).c_str(), rows, problems.size(),
              problems.size() == 1 ? "problem" : "problems");
}

int RunCheck(const CommandContext& context) {
  // Takes no options and no operands; any given throws.
  CommandArgs(context.args, {}).Operands(0, 0, "");
  if (!context.settings_problem.empty()) std::printf("settings: %s\n", context.settings_problem.c_str());
  // A settings problem alone makes the exit kExitProblemFound, but the database is still checked
  // and reported after it.
  const int settings_status = context.settings_problem.empty() ? kExitOk : kExitProblemFound;
  const bool postgres = IsPostgresDatabase(context.database);
  if (!postgres) {
    // Only the SQLite path must exist as a regular file; PostgreSQL has no file to require.
    RequireBoardFiles(context.database);
    RequireRegularFile(context.database, "database");
  }
  // The file is checked read-only on its own connection; no store is opened
  // on it, which would create what it lacks.
  const std::unique_ptr<CalendarStore> store = postgres ? OpenBoardStore(context.database) : nullptr;
  const StoreLocation location =
      postgres ? StoreLocation::Postgres(context.database) : StoreLocation::SqliteFile(context.database);
  const StoreCheck check = CheckStore(location, store.get());
  Report(context.database, check.rows, check.problems);
  // Either kind of problem yields kExitProblemFound; only a clean settings file and a clean
  // database give kExitOk.
  return check.problems.empty() ? settings_status : kExitProblemFound;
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
    {}, RunCheck, /*reports_settings_problem=*/true};

}  // namespace calendar
