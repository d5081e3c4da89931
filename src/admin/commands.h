// Every command of calendar-admin, one declaration each. A command is a file
// of its own (command_*.cpp) that includes this header and defines its
// AdminCommand; command_table.cpp lists them in the order --help shows.
#pragma once

#include "admin/admin_command.h"

namespace calendar {

extern const AdminCommand kImportAccessCommand;
extern const AdminCommand kExportCommand;
extern const AdminCommand kImportCommand;
extern const AdminCommand kBackupCommand;
extern const AdminCommand kRestoreCommand;
extern const AdminCommand kCheckCommand;
extern const AdminCommand kCopyCommand;
extern const AdminCommand kInitCommand;
extern const AdminCommand kHistoryCommand;
extern const AdminCommand kShowCommand;
extern const AdminCommand kRevertCommand;
extern const AdminCommand kPruneCommand;

}  // namespace calendar
