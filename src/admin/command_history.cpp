// history [DAY] [--since TIME] [--from ADDRESS]: the entries' earlier texts.
#include "admin/command_args.h"
#include "admin/commands.h"
#include "admin/database_file.h"
#include "admin/history_actions.h"
#include "base/iso_time.h"

namespace calendar {

namespace {

// Fills only the VersionFilter fields that were given: DAY, --since and --from. ListHistory then
// prints to standard output and returns the exit code.
int RunHistory(const CommandContext& context) {
  const CommandArgs args(context.args, {{"--since", true}, {"--from", true}});
  const std::vector<std::string>& operands = args.Operands(0, 1, "DAY");
  VersionFilter filter;
  if (!operands.empty()) filter.date = DayArgument(operands[0]);
  // TIME and DAY are parsed before the store is opened, so an argument refused by ParseIsoTime or
  // DayArgument never touches the database.
  if (std::optional<std::string> since = args.Value("--since")) filter.since = ParseIsoTime(*since);
  // The address is passed through FromUtf8 before it is stored in the filter.
  if (std::optional<std::string> from = args.Value("--from")) filter.address = FromUtf8(*from);
  return ListHistory(*OpenBoardStore(context.database), filter, stdout);
}

}  // namespace

const AdminCommand kHistoryCommand = {
    "history", "[DAY] [--since TIME] [--from ADDRESS]", "earlier texts of the entries, newest first",
    "Lists the versions the board kept: for each change of an entry, the text it\n"
    "replaced, with its version number, day, time, the client's address and login\n"
    "name, its length in characters and its first line. DAY is 20261213.dat,\n"
    "20261213 or 2026-12-13.\n",
    {"  --since TIME       only changes made at TIME or later\n"
     "  --from ADDRESS     only changes made from ADDRESS\n",
     "TIME is 2026-12-13 or 2026-12-13T10:00:00, optionally with an offset (+09:00\n"
     "or Z); without one it is the server's local time.\n"},
    RunHistory};

}  // namespace calendar
