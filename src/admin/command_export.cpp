// export [FILE]: every entry as JSON Lines.
#include <cstdio>

#include "admin/command_args.h"
#include "admin/commands.h"
#include "admin/database_file.h"
#include "admin/export_file.h"

namespace calendar {

namespace {

// Accepts at most one FILE operand.
int RunExport(const CommandContext& context) {
  const CommandArgs args(context.args, {});
  const std::vector<std::string>& operands = args.Operands(0, 1, "FILE");
  // No operand and "-" both mean standard output.
  const std::string file = operands.empty() ? "-" : operands[0];
  const size_t rows = WriteExportFile(*OpenBoardStore(context.database), file);
  // The summary is printed only for a file, so standard output used as the destination carries
  // nothing but the JSON Lines records.
  if (file != "-") {
    std::printf("Exported %zu entries from %s to %s\n", rows, DatabaseName(context.database).c_str(),
                file.c_str());
  }
  return kExitOk;
}

}  // namespace

const AdminCommand kExportCommand = {
    "export", "[FILE]", "every entry as JSON Lines, to FILE or (\"-\" or none) standard output",
    "Writes one line a day, in key order, in UTF-8:\n"
    "  {\"date\": \"19980720.dat\", \"text\": \"Meeting\\r\\nat ten\"}\n"
    "  {\"date\": \"19980721.dat\", \"text\": null}\n"
    "\"text\" is null where the entry is Null. Every character is kept exactly\n"
    "(CR LF, NUL, characters outside Shift-JIS). A FILE is written under a\n"
    "temporary name and renamed when complete. \"calendar-admin import\" and\n"
    "\"calendar-admin restore\" read it back.\n",
    {}, RunExport};

}  // namespace calendar
