// copy --to DESTINATION: every entry from the selected database into another,
// SQLite or PostgreSQL, in either direction: how a site moves when it grows.
#include <cstdio>
#include <limits>

#include "admin/admin_failure.h"
#include "admin/command_args.h"
#include "admin/commands.h"
#include "admin/database_file.h"
#include "admin/entry_import.h"
#include "base/failure.h"

namespace calendar {

namespace {

int RunCopy(const CommandContext& context) {
  std::vector<OptionSpec> known = kConflictOptions;
  known.push_back({"--to", true});
  const CommandArgs args(context.args, known);
  args.Operands(0, 0, "");
  std::optional<std::string> destination = args.Value("--to");
  if (!destination || destination->empty()) ThrowUsage("copy needs --to DESTINATION");
  if (!IsPostgresDatabase(*destination)) destination = TrustedDatabasePath(*destination);
  if (*destination == context.database || SameFile(*destination, context.database)) {
    ThrowUsage("the destination is the database itself");
  }
  const WriteRule rule = ConflictRule(args);
  std::unique_ptr<CalendarStore> source = OpenBoardStore(context.database);
  // Both are read in batches as they are written, in memory that does not
  // grow with the store.
  const std::function<std::optional<DayRow>()> next_row = source->RowReader();
  size_t records = 0;
  size_t nulls = 0;
  const size_t written = ImportIntoDatabase(
      *destination,
      [&] {
        std::optional<DayRow> row = next_row();
        records += row ? 1 : 0;
        nulls += row && !row->caldata ? 1 : 0;
        return row;
      },
      rule);
  // The history follows in a transaction of its own, oldest first so that
  // ids keep the order of the changes; versions the destination already
  // holds are passed over.
  const std::function<std::optional<Version>()> next_version =
      source->VersionReader({.after = VersionPosition{std::numeric_limits<long long>::min(), 0}});
  size_t versions = 0;
  const size_t added = OpenAdminStore(*destination)->AddVersionsFrom([&] {
    std::optional<Version> version = next_version();
    versions += version ? 1 : 0;
    return version;
  });
  std::printf("Copied %zu entries (%zu Null) and %zu versions from %s; wrote %zu entries and %zu versions into %s\n",
              records, nulls, versions, DatabaseName(context.database).c_str(), written, added,
              DatabaseName(*destination).c_str());
  return kExitOk;
}

}  // namespace

const AdminCommand kCopyCommand = {
    "copy", "--to DESTINATION [--replace | --keep-existing | --prefer-imported]",
    "every entry into another database: SQLite to PostgreSQL and back",
    "Copies every row of the database (--database, or CALENDAR_DATABASE_URL) into\n"
    "DESTINATION, an SQLite file's path or a PostgreSQL connection string, as they\n"
    "are: Null stays Null. The destination is written in one transaction; an SQLite\n"
    "file is created when missing. Then the entries' history is added to the\n"
    "destination's, in a transaction of its own. PostgreSQL cannot hold the\n"
    "character U+0000: a copy of an entry holding it fails and writes nothing.\n",
    {kConflictHelp}, RunCopy};

}  // namespace calendar
