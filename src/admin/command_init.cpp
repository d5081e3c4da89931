// init: the board's table in a new database, for sites whose board may not
// create it.
#include <cstdio>
#include <optional>

#include "admin/command_args.h"
#include "admin/commands.h"
#include "admin/database_file.h"

namespace calendar {

namespace {

// Creates the table without touching any entry. For an SQLite path, a DatabaseTarget is held
// across CreateTables; PostgreSQL needs none.
int RunInit(const CommandContext& context) {
  CommandArgs(context.args, {}).Operands(0, 0, "");
  std::optional<DatabaseTarget> target;
  if (!IsPostgresDatabase(context.database)) target.emplace(context.database);
  OpenAdminStore(context.database)->CreateTables();
  // Keep is reached only when CreateTables did not throw, so a failed init never keeps the target.
  if (target) target->Keep();
  std::printf("%s holds the board's table\n", DatabaseName(context.database).c_str());
  return kExitOk;
}

}  // namespace

const AdminCommand kInitCommand = {
    "init", "", "creates the board's table where it is missing; changes no entry",
    "Creates the table \"Calendar\" in the database when it has none. The board\n"
    "creates it on its first request too; run this where the board's own database\n"
    "role may not create tables (PostgreSQL), as a role that may, then grant the\n"
    "board's role SELECT, INSERT and UPDATE on it.\n",
    {}, RunInit};

}  // namespace calendar
