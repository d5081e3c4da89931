// init: the board's table in a new database, for sites whose board may not
// create it.
#include <cstdio>

#include "admin/command_args.h"
#include "admin/commands.h"
#include "admin/database_file.h"
#include "store/sqlite_store.h"
#include "store/store_location.h"

namespace {

int RunInit(const CommandContext& context) {
  CommandArgs(context.args, {}).Operands(0, 0, "");
  if (IsPostgresDatabase(context.database)) {
    CreatePostgresTablesAt(context.database, kAdminApplicationName);
  } else {
    DatabaseTarget target(context.database);
    // The first read creates the table.
    OpenSqliteStore(context.database, context.database)->ReadDay(U"");
    target.Keep();
  }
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
