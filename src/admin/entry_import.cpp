/*
 * Shared by the import commands: turns the three conflict options into a WriteRule and writes a
 * stream of rows into the database with one store call. For an SQLite path, ImportIntoDatabase
 * first creates or checks the file through DatabaseTarget. Under kIntoEmpty it refuses a database
 * that already holds rows, then calls WriteRowsFrom. Keep is called only after the write returns,
 * so a file created for a failed import is removed again.
 */
#include "admin/entry_import.h"

#include <optional>
#include <set>

#include "admin/admin_command.h"
#include "admin/admin_failure.h"
#include "admin/database_file.h"
#include "base/failure.h"
#include "store/keys.h"

namespace calendar {

const std::vector<OptionSpec> kConflictOptions = {
    {"--replace", false}, {"--keep-existing", false}, {"--prefer-imported", false}};

const char kConflictHelp[] =
    "A database that already holds entries is refused unless one of these says\n"
    "what wins:\n"
    "  --replace          remove every entry first: the database ends up holding\n"
    "                     exactly the imported ones\n"
    "  --keep-existing    a day the database holds keeps its entry\n"
    "  --prefer-imported  an imported day replaces the database's entry\n"
    "The import is one transaction: on any failure nothing is written.\n";

WriteRule ConflictRule(const CommandArgs& args) {
  const std::pair<const char*, WriteRule> rules[] = {{"--replace", WriteRule::kReplaceAll},
                                                     {"--keep-existing", WriteRule::kKeepExisting},
                                                     {"--prefer-imported", WriteRule::kPreferWritten}};
  // Stays kIntoEmpty when none of the three options is present.
  WriteRule rule = WriteRule::kIntoEmpty;
  int given = 0;
  // Counts every option given instead of stopping at the first, so that --replace with
  // --keep-existing makes 2 and is refused.
  for (const auto& [name, each] : rules) {
    if (args.Has(name)) {
      rule = each;
      ++given;
    }
  }
  if (given > 1) ThrowUsage("give only one of --replace, --keep-existing and --prefer-imported");
  return rule;
}

size_t CountNull(const std::vector<DayRow>& records) {
  size_t count = 0;
  // An empty caldata is a Null entry.
  for (const DayRow& record : records) count += record.caldata ? 0 : 1;
  return count;
}

size_t ImportIntoDatabase(const std::string& path, const std::function<std::optional<DayRow>()>& next,
                          WriteRule rule) {
  std::optional<DatabaseTarget> target;
  // A PostgreSQL database has no file to create or guard.
  if (!IsPostgresDatabase(path)) target.emplace(path);
  std::unique_ptr<CalendarStore> store = OpenAdminStore(path);
  // Asks for at most one row, a cheap emptiness test. The full count is taken only when the
  // database is refused, for the message.
  if (rule == WriteRule::kIntoEmpty && !store->ListRowsAfter(std::nullopt, 1).empty()) {
    size_t held = 0;
    store->ForEachRow([&held](const DayRow&) { ++held; });
    ThrowUsage((target ? "database " + path : DatabaseName(path)) + " already holds " + std::to_string(held) +
               " entries; say what wins with --replace, --keep-existing or --prefer-imported");
  }
  const size_t written = store->WriteRowsFrom(next, rule);
  // If WriteRowsFrom throws, this line is skipped, and the destructor deletes a file this call
  // created.
  if (target) target->Keep();
  return written;
}

size_t ImportIntoDatabase(const std::string& path, const std::vector<DayRow>& records, WriteRule rule) {
  auto record = records.begin();
  // The lambda hands out a copy of each record in order, then nullopt once records is used up.
  return ImportIntoDatabase(
      path, [&]() -> std::optional<DayRow> { return record == records.end() ? std::nullopt : std::optional(*record++); },
      rule);
}

}  // namespace calendar
