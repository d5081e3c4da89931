// prune --before TIME: forgets older versions of the entries.
#include "admin/admin_failure.h"
#include "admin/command_args.h"
#include "admin/commands.h"
#include "admin/database_file.h"
#include "admin/history_actions.h"
#include "base/iso_time.h"
#include "base/failure.h"

namespace calendar {

namespace {

// Takes no operands and requires --before: a bare "prune" is a usage error rather than removing
// anything.
int RunPrune(const CommandContext& context) {
  const CommandArgs args(context.args, {{"--before", true}});
  args.Operands(0, 0, "");
  const std::optional<std::string> before = args.Value("--before");
  if (!before) ThrowUsage("missing --before TIME");
  // The time uses the same ParseIsoTime syntax as history's --since, and PruneHistory prints its
  // report to standard output and chooses the exit code.
  return PruneHistory(*OpenBoardStore(context.database), ParseIsoTime(*before), stdout);
}

}  // namespace

const AdminCommand kPruneCommand = {
    "prune", "--before TIME", "remove versions changed before TIME",
    "Removes from the history every version changed before TIME, with its address\n"
    "and login name; the entries stay as they are. Addresses are personal data:\n"
    "run it from cron to keep them no longer than needed, e.g. monthly in\n"
    "/etc/cron.d, keeping ninety days:\n"
    "  15 3 1 * * www-data calendar-admin prune --before \"$(date -d '90 days ago' +\\%F)\"\n",
    {"TIME is 2026-12-13 or 2026-12-13T10:00:00, optionally with an offset (+09:00\n"
     "or Z); without one it is the server's local time.\n"},
    RunPrune};

}  // namespace calendar
