// Putting a backup (an SQLite file of the board's schema) or an export
// (JSON Lines) back into a store, each in one transaction, after checking
// it whole: what is checked is what is restored.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "store/store_location.h"

namespace calendar {

class SqliteDatabase;

// Whether bytes begin with SQLite's file header.
bool IsSqliteImage(std::string_view bytes);

// Throws a Failure (kFailureBadInput) naming name unless backup is a sound
// board database: the board's table, exactly the board's schema, and
// SQLite's integrity check passed.
void RequireBoardBackup(SqliteDatabase& backup, const std::string& name);

// The entries of an export, in line order; throws a Failure
// (kFailureBadInput) naming name for anything else, an empty file included
// (it would empty the board), and for keys that are not days or come twice.
std::vector<DayRow> ReadExportEntries(std::string_view content, const std::string& name);

struct RestoreCount {
  long long rows = 0;
  long long versions = 0;  // versions the store holds from the backup
};

// How many rows and versions a backup holds.
RestoreCount CountBackup(SqliteDatabase& backup);

// The backup's rows in key order, one per call and nullopt after the last;
// the reader must not outlive backup.
std::function<std::optional<DayRow>()> BackupRowReader(SqliteDatabase& backup);

// Puts backup, checked by RequireBoardBackup, into the store at location.
// An SQLite file is written in place, page by page in one write transaction
// that saves wait for as they wait for each other: entries and history
// become the backup's, and the file keeps its owner and mode. A PostgreSQL
// store (open as store; null for a file) gets the backup's rows in one
// transaction, and the backup's history joins its own, each read from the
// backup as it is written.
RestoreCount RestoreBackup(SqliteDatabase& backup, const StoreLocation& location, CalendarStore* store);

}  // namespace calendar
