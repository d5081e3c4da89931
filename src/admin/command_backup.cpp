// backup FILE: a consistent copy of the live database, taken while the board
// keeps serving.
#include <sys/stat.h>

#include <cstdio>

#include "admin/admin_failure.h"
#include "admin/command_args.h"
#include "admin/commands.h"
#include "admin/database_file.h"
#include "admin/export_file.h"
#include "store/store_backup.h"

namespace calendar {

namespace {

// Takes exactly one FILE and no options. A PostgreSQL database gets an export, while an SQLite
// file gets a copy through BackUpStore.
int RunBackup(const CommandContext& context) {
  const std::string file = CommandArgs(context.args, {}).Operands(1, 1, "FILE")[0];
  if (IsPostgresDatabase(context.database)) {
    // PostgreSQL reads the rows in one snapshot while the board keeps saving.
    std::unique_ptr<CalendarStore> store = OpenBoardStore(context.database);
    // The snapshot object lives until the function returns, so it covers the whole WriteExportFile
    // call.
    const std::unique_ptr<CalendarStore::ReadScope> snapshot = store->BeginSnapshot();
    const size_t rows = WriteExportFile(*store, file);
    std::printf("Backed up %zu entries from %s to %s (an export)\n", rows,
                DatabaseName(context.database).c_str(), file.c_str());
    return kExitOk;
  }
  RequireBoardFiles(context.database);
  RequireRegularFile(context.database, "database");
  // Refused before anything is written, since the output would replace the very database being
  // read.
  if (SameFile(file, context.database)) {
    ThrowUsage(file + " is the database itself; back it up to another file");
  }
  struct stat live_status;
  // The copy takes the live file's mode so a backup is no more open than the database. If stat
  // fails, it falls back to 0600, owner read and write only.
  if (stat(context.database.c_str(), &live_status) != 0) live_status.st_mode = 0600;
  ReplacingFile output(file, live_status.st_mode);
  // BackUpStore writes only the temporary path. Until Commit renames it, an exception leaves any
  // existing FILE untouched.
  const long long rows =
      BackUpStore(StoreLocation::SqliteFile(context.database), nullptr, output.temporary_path());
  output.Commit();
  std::printf("Backed up %lld entries from %s to %s\n", rows, context.database.c_str(), file.c_str());
  return kExitOk;
}

}  // namespace

const AdminCommand kBackupCommand = {
    "backup", "FILE", "a consistent copy of the database while the board keeps serving",
    "Copies the database into FILE with SQLite's online backup API: one consistent\n"
    "snapshot, taken between two saves, while the board keeps serving. FILE is\n"
    "written under a temporary name and renamed when complete, so an existing FILE\n"
    "is replaced only by a whole copy that has passed SQLite's integrity check.\n"
    "With a PostgreSQL database, FILE is an export instead (\"calendar-admin\n"
    "export\"), read in one snapshot; \"calendar-admin restore\" takes either.\n"
    "For a nightly copy, run it from cron, for example:\n"
    "  15 3 * * *  calendar-admin backup /var/backups/calendar.mdb\n",
    {}, RunBackup};

}  // namespace calendar
