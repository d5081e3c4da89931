// import FILE: entries from an export.
#include <cstdio>

#include "admin/admin_failure.h"
#include "admin/command_args.h"
#include "admin/commands.h"
#include "admin/database_file.h"
#include "admin/entry_import.h"
#include "admin/export_reader.h"
#include "base/failure.h"

namespace calendar {

namespace {

// Takes exactly one FILE, with "-" meaning standard input, plus the conflict options, which are
// turned into a WriteRule before any reading.
int RunImport(const CommandContext& context) {
  const CommandArgs args(context.args, kConflictOptions);
  const std::string file = args.Operands(1, 1, "FILE")[0];
  const WriteRule rule = ConflictRule(args);
  InputFile input = file == "-" ? InputFile::StandardInput() : InputFile(file, "export");
  ExportReader reader(input);
  // Each read failure is rethrown with the file's name in front of its message, keeping its cause
  // and number.
  auto next = [&] {
    try {
      return reader.Next();
    } catch (const Failure& failure) {
      throw Failure(failure.cause(), file + ": " + failure.what(), failure.number());
    }
  };
  // The first record is read before the database is opened: a file that is
  // no export is refused as such, whatever the database holds.
  std::optional<std::optional<DayRow>> first = next();
  const size_t written = ImportIntoDatabase(
      context.database,
      [&] {
        // The first record is handed out once and then reset; later calls read on from the reader.
        // When the file had no records, first holds an empty optional, and returning it ends the
        // import.
        if (!first) return next();
        std::optional<DayRow> record = *std::move(first);
        first.reset();
        return record;
      },
      rule);
  // The reader's counts cover every record read, while written is only what the rule let reach the
  // database.
  std::printf("Read %zu entries (%zu Null) from %s; wrote %zu into %s\n", reader.records(), reader.nulls(),
              file.c_str(), written, DatabaseName(context.database).c_str());
  return kExitOk;
}

}  // namespace

const AdminCommand kImportCommand = {
    "import", "FILE [--replace | --keep-existing | --prefer-imported]",
    "entries from an export (\"-\": standard input)",
    "Reads FILE, as \"calendar-admin export\" writes it, and writes its entries as\n"
    "they are: Null stays Null and empty text stays empty text. A line that is not\n"
    "an entry, a date that is not a day key or a day given twice refuses the whole\n"
    "file.\n",
    {kConflictHelp}, RunImport};

}  // namespace calendar
