// restore FILE: puts a backup back into the live database, in place.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "admin/admin_command.h"
#include "admin/admin_failure.h"
#include "admin/board_schema.h"
#include "admin/command_args.h"
#include "admin/database_file.h"
#include "admin/entry_import.h"
#include "admin/export_format.h"
#include "admin/sqlite_copy.h"
#include "gateway/failure.h"
#include "store/access_file.h"
#include "store/sqlite_handle.h"

namespace {

// Throws unless backup is a sound board database.
void RequireBoardBackup(SqliteDatabase& backup, const std::string& file) {
  RequireBoardTable(backup, file);
  const std::string schema = BoardSchemaProblem(backup);
  if (!schema.empty()) ThrowInternal(file + " is not a board database: " + schema, kFailureBadInput);
  const std::vector<std::string> problems = IntegrityProblems(backup);
  if (!problems.empty()) {
    ThrowInternal(file + " fails SQLite's integrity check: " + problems[0], kFailureBadInput);
  }
}

// The entries of an export, refusing anything else. An empty file is
// refused too: it would empty the board.
std::vector<DayRecord> ReadExport(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string content(std::istreambuf_iterator<char>(in), {});
  if (content.empty()) ThrowInternal(file + " is empty, neither a board database nor an export", kFailureBadInput);
  try {
    std::vector<DayRecord> records = ParseExport(content);
    RequireDayKeys(records, "line");
    return records;
  } catch (const Failure& failure) {
    ThrowInternal(file + " is neither a board database nor an export: " + failure.what(), kFailureBadInput);
  }
}

// Replaces the live entries with an export's, in one write transaction.
int RestoreExport(const std::string& file, const std::string& database) {
  const std::vector<DayRecord> records = ReadExport(file);
  ImportIntoDatabase(database, records, WriteRule::kReplaceAll);
  std::printf("Restored %zu entries from %s into %s\n", records.size(), file.c_str(), database.c_str());
  return kExitOk;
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
  if (!HasSqliteHeader(file)) return RestoreExport(file, context.database);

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
    "restore", "FILE", "puts a backup (or an export) back into the live database",
    "Replaces every entry of the database with those of FILE, a copy made by\n"
    "\"calendar-admin backup\". The database is written in place in one\n"
    "transaction, waiting for the board's saves as they wait for each other: it\n"
    "keeps its owner and mode, and the board sees it either before or after.\n"
    "FILE may also be an export (\"calendar-admin export\"). A file that is\n"
    "neither a sound board database nor an export is refused and nothing changes.\n",
    {}, RunRestore};
