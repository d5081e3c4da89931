/*
 * Restores a store from a checked backup or an export. A backup's bytes are loaded into an
 * in-memory SQLite database and fully validated in the constructor, so every later read comes from
 * the same bytes that were checked. RowReader and BackupVersionReader hand out pull readers, each
 * owning its statement through a shared pointer. RestoreInto either streams rows and versions into
 * PostgreSQL or copies the whole in-memory database over the live SQLite file. Exports are parsed
 * separately, and any parse Failure is rethrown as bad input naming the file.
 */
#include "store/store_restore.h"

#include <memory>

#include "base/failure.h"
#include "store/board_schema.h"
#include "store/export_format.h"
#include "store/keys.h"
#include "store/sqlite_copy.h"
#include "store/sqlite_handle.h"
#include "store/sqlite_store.h"

namespace calendar {

namespace {

[[noreturn]] void ThrowBadInput(std::string description) {
  throw Failure(Failure::Cause::kBadInput, std::move(description), kFailureBadInput);
}

// sizeof counts the trailing NUL, so all 16 bytes must match.
constexpr char kSqliteHeader[] = "SQLite format 3";  // with its NUL

ResultColumn ColumnsOf(SqliteStatement& select) {
  // The lambda captures the statement by reference and must not be called after it is gone.
  return [&select](int column) -> std::optional<std::string_view> {
    if (select.ColumnIsNull(column)) return std::nullopt;
    return select.ColumnText(column);
  };
}

void RequireBoardBackup(SqliteDatabase& backup, const std::string& name) {
  // The checks run in the order table, schema, integrity, and the first one that fails throws.
  RequireBoardTable(backup, name);
  const std::string schema = BoardSchemaProblem(backup);
  if (!schema.empty()) ThrowBadInput(name + " is not a board database: " + schema);
  const std::vector<std::string> problems = IntegrityProblems(backup);
  if (!problems.empty()) ThrowBadInput(name + " fails SQLite's integrity check: " + problems[0]);
}

}  // namespace

bool IsSqliteImage(std::string_view bytes) {
  return bytes.starts_with(std::string_view(kSqliteHeader, sizeof kSqliteHeader));
}

std::vector<DayRow> ReadExportEntries(std::string_view content, const std::string& name) {
  // Rejected before parsing, since restoring an empty export would empty the board.
  if (content.empty()) ThrowBadInput(name + " is empty, neither a board database nor an export");
  try {
    std::vector<DayRow> records = ParseExport(content);
    RequireDayKeys(records, "line");
    return records;
  } catch (const Failure& failure) {
    ThrowBadInput(name + " is neither a board database nor an export: " + failure.what());
  }
}

namespace {

RestoreCount CountOf(SqliteDatabase& db) {
  // versions stays 0 when the backup has no history table.
  RestoreCount count{CountRows(db), 0};
  if (db.HasTable("CalendarHistory")) {
    SqliteStatement versions(db, "SELECT count(*) FROM CalendarHistory");
    if (versions.Step()) count.versions = versions.ColumnInt64(0);
  }
  return count;
}

// The backup's versions, oldest first, as AddVersionsFrom takes them.
std::function<std::optional<Version>()> BackupVersionReader(SqliteDatabase& backup) {
  // A backup without history yields a reader that ends at once, so AddVersionsFrom adds nothing.
  if (!backup.HasTable("CalendarHistory")) return [] { return std::optional<Version>(); };
  // The shared pointer keeps the statement alive for as long as any copy of the reader exists.
  // Ties on changed_at are broken by id.
  auto versions = std::make_shared<SqliteStatement>(
      backup, "SELECT id, \"Date\", caldata, changed_at, address, user FROM CalendarHistory ORDER BY changed_at, id");
  return [versions]() -> std::optional<Version> {
    if (!versions->Step()) return std::nullopt;
    return VersionOf(ColumnsOf(*versions));
  };
}

}  // namespace

BackupImage::BackupImage(std::string_view bytes, const std::string& name)
    : db_(std::make_unique<SqliteDatabase>(":memory:", name)) {
  LoadDatabaseImage(*db_, bytes);
  RequireBoardBackup(*db_, name);
}

BackupImage::~BackupImage() = default;

RestoreCount BackupImage::Count() { return CountOf(*db_); }

std::function<std::optional<DayRow>()> BackupImage::RowReader() {
  auto rows = std::make_shared<SqliteStatement>(*db_, "SELECT \"Date\", caldata FROM Calendar ORDER BY \"Date\"");
  return [rows]() -> std::optional<DayRow> {
    if (!rows->Step()) return std::nullopt;
    return DayRowOf(ColumnsOf(*rows));
  };
}

RestoreCount BackupImage::RestoreInto(const StoreLocation& location, CalendarStore* store) {
  if (location.is_postgres()) {
    // The counts are what the store reports writing, not a recount of the backup.
    const size_t rows = store->WriteRowsFrom(RowReader(), WriteRule::kReplaceAll);
    const size_t added = store->AddVersionsFrom(BackupVersionReader(*db_));
    return {static_cast<long long>(rows), static_cast<long long>(added)};
  }
  SqliteDatabase live(location.where, location.name.empty() ? location.where : location.name);
  // The backup's change mark would come back with an older serial.
  RenewChangeOrigin(*db_);
  CopyDatabase(*db_, live);
  // The counts are reread from the live file after the copy.
  return CountOf(live);
}

}  // namespace calendar
