// Putting a backup (an SQLite file of the board's schema) or an export
// (JSON Lines) back into a store, each in one transaction, after checking
// it whole: what is checked is what is restored.
#pragma once

#include <functional>
#include <memory>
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

// The entries of an export, in line order; throws a Failure
// (kFailureBadInput) naming name for anything else, an empty file included
// (it would empty the board), and for keys that are not days or come twice.
std::vector<DayRow> ReadExportEntries(std::string_view content, const std::string& name);

struct RestoreCount {
  long long rows = 0;
  long long versions = 0;  // versions the store holds from the backup
};

// A backup's file image held in memory, checked whole as it is taken up.
class BackupImage {
 public:
  // Takes up bytes, the image of the backup named name. Throws an internal
  // Failure when SQLite cannot take them, and a Failure (kFailureBadInput)
  // naming name unless they are a sound board database: the board's table,
  // exactly the board's schema, and SQLite's integrity check passed.
  BackupImage(std::string_view bytes, const std::string& name);
  ~BackupImage();
  BackupImage(const BackupImage&) = delete;
  BackupImage& operator=(const BackupImage&) = delete;

  // How many rows and versions the backup holds.
  RestoreCount Count();

  // The backup's rows in key order, one per call and nullopt after the last;
  // the reader must not outlive the image.
  std::function<std::optional<DayRow>()> RowReader();

  // Puts the backup into the store at location. An SQLite file is written
  // in place, page by page in one write transaction that saves wait for as
  // they wait for each other: entries and history become the backup's, and
  // the file keeps its owner and mode. A PostgreSQL store (open as store;
  // null for a file) gets the backup's rows in one transaction, and the
  // backup's history joins its own, each read from the backup as it is
  // written.
  RestoreCount RestoreInto(const StoreLocation& location, CalendarStore* store);

 private:
  std::unique_ptr<SqliteDatabase> db_;
};

}  // namespace calendar
