#include "admin/admin_command.h"

// A new command is a new command_*.cpp defining its AdminCommand, declared
// and listed here.
extern const AdminCommand kImportAccessCommand;
extern const AdminCommand kExportCommand;
extern const AdminCommand kImportCommand;
extern const AdminCommand kBackupCommand;
extern const AdminCommand kRestoreCommand;
extern const AdminCommand kCheckCommand;
extern const AdminCommand kHistoryCommand;
extern const AdminCommand kShowCommand;
extern const AdminCommand kRevertCommand;
extern const AdminCommand kPruneCommand;

std::span<const AdminCommand* const> AllCommands() {
  static const AdminCommand* const kCommands[] = {
      &kImportAccessCommand,
      &kExportCommand,
      &kImportCommand,
      &kBackupCommand,
      &kRestoreCommand,
      &kCheckCommand,
      &kHistoryCommand,
      &kShowCommand,
      &kRevertCommand,
      &kPruneCommand,
  };
  return kCommands;
}
