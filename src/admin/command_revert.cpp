// revert DAY [VERSION] | revert --since TIME [--from ADDRESS] [--yes]: puts
// earlier texts back, as changes of their own.
#include <ctime>

#include "admin/admin_failure.h"
#include "admin/command_args.h"
#include "admin/commands.h"
#include "admin/database_file.h"
#include "admin/history_actions.h"
#include "base/iso_time.h"
#include "base/failure.h"

namespace calendar {

namespace {

// Picks one of two modes by whether --since was given: without it one or two operands, DAY and an
// optional VERSION; with it no operands at all.
int RunRevert(const CommandContext& context) {
  // The options marked true carry a value and are read with Value; --yes is marked false and is
  // only tested with Has.
  const CommandArgs args(context.args, {{"--since", true}, {"--from", true}, {"--yes", false}});
  // Stamps each revert with the current time in seconds and the user name calendar-admin, which is
  // how the history shows these changes.
  const ChangeOrigin origin{static_cast<long long>(std::time(nullptr)), Text(), U"calendar-admin"};
  const std::optional<std::string> since = args.Value("--since");
  if (!since) {
    // Refuses --from and --yes without --since as a usage error instead of silently ignoring them.
    if (args.Has("--from") || args.Has("--yes")) ThrowUsage("--from and --yes go with --since");
    const std::vector<std::string>& operands = args.Operands(1, 2, "DAY");
    const Text day = DayArgument(operands[0]);
    // Leaves the version as nullopt when VERSION is absent, so RevertDay puts back the text that
    // the day's latest change replaced.
    const std::optional<long long> version =
        operands.size() == 2 ? std::optional(VersionArgument(operands[1])) : std::nullopt;
    return RevertDay(*OpenBoardStore(context.database), day, version, origin, stdout);
  }
  // The returned operands are discarded; the call is made only for its count check, which refuses
  // any operand in --since mode.
  args.Operands(0, 0, "");
  // Passes standard input so RevertSince can ask before changing anything; --yes skips the
  // question.
  return RevertSince(*OpenBoardStore(context.database), ParseIsoTime(*since), args.Value("--from"), args.Has("--yes"), origin,
                     stdin, stdout);
}

}  // namespace

const AdminCommand kRevertCommand = {
    "revert", "DAY [VERSION] | --since TIME [--from ADDRESS] [--yes]", "put earlier texts back",
    "With DAY, puts back the text of version VERSION of that day, or without\n"
    "VERSION the text its latest change replaced.\n"
    "With --since, undoes day by day every change made at TIME or later: a day\n"
    "whose latest changes came from ADDRESS (with --from) gets back the text it\n"
    "had before them; a day someone else changed after them keeps its entry. It\n"
    "lists what it will change and asks first; exits 1 unless the answer is yes.\n"
    "Each revert is kept in the history like any change (user calendar-admin), so\n"
    "it can itself be reverted.\n",
    {"  --since TIME       undo the changes made at TIME or later\n"
     "  --from ADDRESS     only those made from ADDRESS, or from any address of a\n"
     "                     prefix such as 192.0.2.0/24 or 2001:db8::/64\n"
     "  --yes              change without asking\n",
     "TIME is 2026-12-13 or 2026-12-13T10:00:00, optionally with an offset (+09:00\n"
     "or Z); without one it is the server's local time.\n"},
    RunRevert};

}  // namespace calendar
