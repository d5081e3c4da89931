/*
 * Lists every admin command in the order --help shows them. A new command needs both its
 * declaration in commands.h and an entry in this array.
 */
#include "admin/commands.h"

namespace calendar {

std::span<const AdminCommand* const> AllCommands() {
  static const AdminCommand* const kCommands[] = {
      &kImportAccessCommand,
      &kExportCommand,
      &kImportCommand,
      &kBackupCommand,
      &kRestoreCommand,
      &kCheckCommand,
      &kCopyCommand,
      &kInitCommand,
      &kHistoryCommand,
      &kShowCommand,
      &kRevertCommand,
      &kPruneCommand,
  };
  return kCommands;
}

}  // namespace calendar
