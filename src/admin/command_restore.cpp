// restore FILE: puts a backup back into the live database, in place.
#include <cstdio>

#include "admin/admin_command.h"
#include "admin/admin_failure.h"
#include "admin/command_args.h"
#include "admin/database_file.h"
#include "admin/sqlite_copy.h"
#include "gateway/failure.h"
#include "store/access_file.h"
#include "store/sqlite_handle.h"

namespace {

// Opens a backup, refusing any file that is not a sound board database.
void RequireBoardBackup(SqliteDatabase& backup, const std::string& file) {
  RequireBoardTable(backup, file);
  const std::vector<std::string> problems = IntegrityProblems(backup);
  if (!problems.empty()) {
    ThrowInternal(file + " fails SQLite's integrity check: " + problems[0], kFailureBadInput);
  }
}

int RunRestore(const CommandContext& context) {
  const std::string file = CommandArgs(context.args, {}).Operands(1, 1, "FILE")[0];
  RequireRegularFile(file, "backup");
  if (SameFile(file, context.database)) ThrowInternal(file + " is the database itself", kFailureUsage);
  if (IsAccessDatabase(file)) {
    ThrowInternal(file + " is a Microsoft Access database, not a backup; bring its entries in with "
                  "\"calendar-admin import-access\"",
                  kFailureBadInput);
  }
  if (!HasSqliteHeader(file)) ThrowInternal(file + " is not a board database", kFailureBadInput);

  SqliteDatabase backup(file, file, SqliteDatabase::Mode::kReadOnly);
  RequireBoardBackup(backup, file);
  // The live file is written in place, page by page inside one transaction,
  // so it keeps its owner and mode, and the board's requests wait on its
  // lock as they wait for each other's saves.
  DatabaseTarget target(context.database);
  SqliteDatabase live(context.database, context.database);
  CopyDatabase(backup, live);
  target.Keep();
  std::printf("Restored %lld entries from %s into %s\n", CountRows(live), file.c_str(), context.database.c_str());
  return kExitOk;
}

}  // namespace

extern const AdminCommand kRestoreCommand = {
    "restore", "FILE", "puts a backup back into the live database",
    "Replaces every entry of the database with those of FILE, a copy made by\n"
    "\"calendar-admin backup\". The database is written in place in one\n"
    "transaction, waiting for the board's saves as they wait for each other: it\n"
    "keeps its owner and mode, and the board sees it either before or after.\n"
    "A file that is not a sound board database is refused and nothing changes.\n",
    RunRestore};
