#include "store/store_restore.h"

#include "base/failure.h"
#include "store/board_schema.h"
#include "store/export_format.h"
#include "store/keys.h"
#include "store/sqlite_copy.h"
#include "store/sqlite_handle.h"

namespace calendar {

namespace {

[[noreturn]] void ThrowBadInput(std::string description) {
  throw Failure(Failure::Cause::kBadInput, std::move(description), kFailureBadInput);
}

constexpr char kSqliteHeader[] = "SQLite format 3";  // with its NUL

ResultColumn ColumnsOf(SqliteStatement& select) {
  return [&select](int column) -> std::optional<std::string_view> {
    if (select.ColumnIsNull(column)) return std::nullopt;
    return select.ColumnText(column);
  };
}

void RequireBoardBackup(SqliteDatabase& backup, const std::string& name) {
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
  if (content.empty()) ThrowBadInput(name + " is empty, neither a board database nor an export");
  try {
    std::vector<DayRow> records = ParseExport(content);
    RequireDayKeys(records, "line");
    return records;
  } catch (const Failure& failure) {
    ThrowBadInput(name + " is neither a board database nor an export: " + failure.what());
  }
}

BackupImage::BackupImage(std::string_view bytes, const std::string& name)
    : db_(std::make_unique<SqliteDatabase>(":memory:", name)) {
  LoadDatabaseImage(*db_, bytes);
  RequireBoardBackup(*db_, name);
}

BackupImage::~BackupImage() = default;

BackupContents BackupImage::Read() {
  SqliteDatabase& backup = *db_;
  BackupContents contents;
  SqliteStatement rows(backup, "SELECT \"Date\", caldata FROM Calendar ORDER BY \"Date\"");
  while (rows.Step()) contents.rows.push_back(DayRowOf(ColumnsOf(rows)));
  if (backup.HasTable("CalendarHistory")) {
    SqliteStatement versions(backup,
                             "SELECT id, \"Date\", caldata, changed_at, address, user FROM CalendarHistory "
                             "ORDER BY changed_at DESC, id DESC");
    while (versions.Step()) contents.versions.push_back(VersionOf(ColumnsOf(versions)));
  }
  return contents;
}

RestoreCount BackupImage::RestoreInto(const StoreLocation& location, CalendarStore* store) {
  if (location.is_postgres()) {
    const BackupContents contents = Read();
    store->WriteRows(contents.rows, WriteRule::kReplaceAll);
    const size_t added = contents.versions.empty() ? 0 : store->AddVersions(contents.versions);
    return {static_cast<long long>(contents.rows.size()), static_cast<long long>(added)};
  }
  SqliteDatabase live(location.where, location.name.empty() ? location.where : location.name);
  CopyDatabase(*db_, live);
  RestoreCount count{CountRows(live), 0};
  if (live.HasTable("CalendarHistory")) {
    SqliteStatement versions(live, "SELECT count(*) FROM CalendarHistory");
    if (versions.Step()) count.versions = versions.ColumnInt64(0);
  }
  return count;
}

}  // namespace calendar
