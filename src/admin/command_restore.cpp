// restore FILE: puts a backup back into the live database, in place.
#include <sys/stat.h>

#include <cstdio>
#include <string_view>

#include "admin/admin_failure.h"
#include "admin/command_args.h"
#include "admin/commands.h"
#include "admin/database_file.h"
#include "admin/entry_import.h"
#include "admin/export_reader.h"
#include "base/failure.h"
#include "store/access_file.h"
#include "store/store_location.h"
#include "store/store_restore.h"

namespace calendar {

namespace {

// What is read of a file before its kind is known: more than either
// database header.
constexpr size_t kHeadBytes = 4096;

// A backup in WAL mode may keep its latest changes in a -wal file beside it,
// which the file alone does not hold.
void RequireNoPendingWal(const std::string& file, std::string_view bytes) {
  struct stat wal;
  if (bytes.size() > 18 && bytes[18] == 2 && stat((file + "-wal").c_str(), &wal) == 0 && wal.st_size > 0) {
    ThrowBadInput(file + " has changes in " + file + "-wal not yet in the file; open it once with sqlite3 to "
                  "fold them in, then restore");
  }
}

// Replaces the live entries with an export's, in one write transaction,
// reading it on from the bytes already read.
int RestoreExport(const std::string& file, InputFile& input, std::string start, const std::string& database) {
  if (start.empty()) ThrowBadInput(file + " is empty, neither a board database nor an export");
  ExportReader reader(input, std::move(start));
  ImportIntoDatabase(
      database,
      [&]() {
        try {
          return reader.Next();
        } catch (const Failure& failure) {
          ThrowBadInput(file + " is neither a board database nor an export: " + failure.what());
        }
      },
      WriteRule::kReplaceAll);
  std::printf("Restored %zu entries from %s into %s\n", reader.records(), file.c_str(), DatabaseName(database).c_str());
  return kExitOk;
}

int RunRestore(const CommandContext& context) {
  const std::string file = CommandArgs(context.args, {}).Operands(1, 1, "FILE")[0];
  if (SameFile(file, context.database)) ThrowUsage(file + " is the database itself");
  // Read once, by its descriptor: what is checked is what is restored. An
  // export is read on as it is written; a backup is read whole.
  InputFile input(file, "backup");
  std::string bytes(kHeadBytes, '\0');
  size_t head = 0;
  while (head < bytes.size()) {
    const size_t got = input.Read(bytes.data() + head, bytes.size() - head);
    if (got == 0) break;
    head += got;
  }
  bytes.resize(head);
  if (AccessFormatOf(bytes) != AccessFormat::kNone) {
    ThrowBadInput(file + " is a Microsoft Access database, not a backup; bring its entries in with "
                  "\"calendar-admin import-access\"");
  }
  if (!IsSqliteImage(bytes)) {
    return RestoreExport(file, input, std::move(bytes), context.database);
  }
  char buffer[65536];
  while (const size_t got = input.Read(buffer, sizeof buffer)) bytes.append(buffer, got);
  RequireNoPendingWal(file, bytes);
  BackupImage backup(bytes, file);
  if (IsPostgresDatabase(context.database)) {
    // One transaction on the server: the board sees the entries before or after.
    std::unique_ptr<CalendarStore> live = OpenBoardStore(context.database);
    const RestoreCount count = backup.RestoreInto(StoreLocation::Postgres(context.database), live.get());
    std::printf("Restored %lld entries and %lld versions from %s into %s\n", count.rows, count.versions,
                file.c_str(), DatabaseName(context.database).c_str());
    return kExitOk;
  }
  // The live file is written in place, page by page inside one transaction,
  // so it keeps its owner and mode, and the board's requests wait on its
  // lock as they wait for each other's saves.
  DatabaseTarget target(context.database);
  const RestoreCount count = backup.RestoreInto(StoreLocation::SqliteFile(context.database), nullptr);
  target.Keep();
  std::printf("Restored %lld entries from %s into %s\n", count.rows, file.c_str(), context.database.c_str());
  return kExitOk;
}

}  // namespace

const AdminCommand kRestoreCommand = {
    "restore", "FILE", "puts a backup (or an export) back into the live database",
    "Replaces every entry of the database with those of FILE, a copy made by\n"
    "\"calendar-admin backup\". The database is written in place in one\n"
    "transaction, waiting for the board's saves as they wait for each other: it\n"
    "keeps its owner and mode, and the board sees it either before or after.\n"
    "FILE may also be an export (\"calendar-admin export\"). A file that is\n"
    "neither a sound board database nor an export is refused and nothing changes.\n",
    {}, RunRestore};

}  // namespace calendar
