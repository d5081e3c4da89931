#include "admin/entry_import.h"

#include "admin/admin_command.h"
#include "admin/admin_failure.h"
#include "admin/database_file.h"
#include "gateway/failure.h"
#include "store/keys.h"
#include "store/sqlite_store.h"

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
  WriteRule rule = WriteRule::kIntoEmpty;
  int given = 0;
  for (const auto& [name, each] : rules) {
    if (args.Has(name)) {
      rule = each;
      ++given;
    }
  }
  if (given > 1) ThrowInternal("give only one of --replace, --keep-existing and --prefer-imported", kFailureUsage);
  return rule;
}

void RequireDayKeys(const std::vector<DayRecord>& records, const char* what) {
  for (size_t i = 0; i < records.size(); ++i) {
    if (!IsDayKey(records[i].date)) {
      ThrowInternal(std::string(what) + " " + std::to_string(i + 1) + ": \"" + ToUtf8(records[i].date) +
                        "\" is not a day key (yyyymmdd.dat)",
                    kFailureBadInput);
    }
  }
}

size_t CountNull(const std::vector<DayRecord>& records) {
  size_t count = 0;
  for (const DayRecord& record : records) count += record.text ? 0 : 1;
  return count;
}

size_t ImportIntoDatabase(const std::string& path, const std::vector<DayRecord>& records, WriteRule rule) {
  DatabaseTarget target(path);
  std::unique_ptr<CalendarStore> store = OpenSqliteStore(path, path);
  if (rule == WriteRule::kIntoEmpty) {
    const size_t held = store->AllRows().size();
    if (held > 0) {
      ThrowInternal("database " + path + " already holds " + std::to_string(held) +
                        " entries; say what wins with --replace, --keep-existing or --prefer-imported",
                    kFailureUsage);
    }
  }
  auto next = records.begin();
  const size_t written = store->WriteRowsFrom(
      [&]() -> std::optional<DayRow> {
        if (next == records.end()) return std::nullopt;
        const DayRecord& record = *next++;
        return DayRow{record.date, record.text};
      },
      rule);
  target.Keep();
  return written;
}
