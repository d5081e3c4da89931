#include "admin/admin_command.h"

// A new command is a new command_*.cpp defining its AdminCommand, declared
// and listed here.
extern const AdminCommand kBackupCommand;
extern const AdminCommand kRestoreCommand;
extern const AdminCommand kCheckCommand;

std::span<const AdminCommand* const> AllCommands() {
  static const AdminCommand* const kCommands[] = {
      &kBackupCommand,
      &kRestoreCommand,
      &kCheckCommand,
  };
  return kCommands;
}
