// copy --to DESTINATION: every entry from the selected database into another,
// SQLite or PostgreSQL, in either direction: how a site moves when it grows.
#include <cstdio>

#include "admin/admin_command.h"
#include "admin/command_args.h"
#include "admin/database_file.h"
#include "admin/entry_import.h"
#include "gateway/failure.h"

namespace {

int RunCopy(const CommandContext& context) {
  std::vector<OptionSpec> known = kConflictOptions;
  known.push_back({"--to", true});
  const CommandArgs args(context.args, known);
  args.Operands(0, 0, "");
  const std::optional<std::string> destination = args.Value("--to");
  if (!destination || destination->empty()) ThrowInternal("copy needs --to DESTINATION", kFailureUsage);
  if (*destination == context.database || SameFile(*destination, context.database)) {
    ThrowInternal("the destination is the database itself", kFailureUsage);
  }
  const WriteRule rule = ConflictRule(args);
  std::vector<DayRecord> records;
  for (DayRow& row : OpenBoardStore(context.database)->AllRows()) {
    records.push_back(DayRecord{std::move(row.date), std::move(row.caldata)});
  }
  const size_t written = ImportIntoDatabase(*destination, records, rule);
  std::printf("Copied %zu entries (%zu Null) from %s; wrote %zu into %s\n", records.size(), CountNull(records),
              DatabaseName(context.database).c_str(), written, DatabaseName(*destination).c_str());
  return kExitOk;
}

}  // namespace

extern const AdminCommand kCopyCommand = {
    "copy", "--to DESTINATION [--replace | --keep-existing | --prefer-imported]",
    "every entry into another database: SQLite to PostgreSQL and back",
    "Copies every row of the database (--database, or CALENDAR_DATABASE_URL) into\n"
    "DESTINATION, an SQLite file's path or a PostgreSQL connection string, as they\n"
    "are: Null stays Null. The destination is written in one transaction; an SQLite\n"
    "file is created when missing. PostgreSQL cannot hold the character U+0000: a\n"
    "copy of an entry holding it fails and writes nothing.\n",
    {kConflictHelp}, RunCopy};
