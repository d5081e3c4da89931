// show DAY VERSION: one earlier text of an entry, whole.
#include <unistd.h>

#include "admin/command_args.h"
#include "admin/commands.h"
#include "admin/database_file.h"
#include "admin/history_actions.h"

namespace calendar {

namespace {

// Takes exactly two operands, DAY then VERSION; an operand count of zero, one or three is refused
// before the store is opened.
int RunShow(const CommandContext& context) {
  const CommandArgs args(context.args, {});
  const std::vector<std::string>& operands = args.Operands(2, 2, "DAY and VERSION");
  const Text day = DayArgument(operands[0]);
  const long long version = VersionArgument(operands[1]);
  // The isatty test on standard output chooses between escaping control characters for a terminal
  // and writing the stored bytes unchanged into a pipe or file.
  return ShowVersion(*OpenBoardStore(context.database), day, version, isatty(STDOUT_FILENO) == 1, stdout);
}

}  // namespace

const AdminCommand kShowCommand = {
    "show", "DAY VERSION", "one earlier text of a day, whole",
    "Writes the text of version VERSION (a number \"history\" lists) of DAY. On a\n"
    "terminal, control characters show as \\x1b and the like; otherwise the text is\n"
    "written byte for byte, in UTF-8.\n",
    {}, RunShow};

}  // namespace calendar
