// calendar-admin: the site owner's tool for the board's database. Parses the
// global options, runs one command from the table, and turns a Failure into
// one line on standard error and a non-zero exit status.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin/admin_command.h"
#include "admin/database_file.h"
#include "admin/tool_settings.h"
#include "base/failure.h"
#include "store/sqlite_link_guard.h"
#include "store/store_location.h"
#include "version.h"

namespace calendar {

namespace {

constexpr char kProgram[] = "calendar-admin";

// Commands are listed in AllCommands' order, and the default database path shown is computed when
// this is called.
void PrintUsage() {
  std::printf("Usage: %s [--database PATH|CONNECTION] [--settings FILE] COMMAND [ARGS]\n"
              "       %s --version\n\nCommands:\n",
              kProgram, kProgram);
  for (const AdminCommand* command : AllCommands()) {
    std::printf("  %s %s\n      %s\n", command->name, command->synopsis, command->summary);
  }
  std::printf("\n--database PATH  the board's SQLite database, or a PostgreSQL connection string\n"
               "                 (postgresql://... or host=... dbname=...); without it, the one\n"
               "                 CALENDAR_DATABASE_URL names, else the settings file's, else %s\n"
               "                 (the calendar.mdb of the installed board, through its link)\n"
               "--settings FILE  the site's settings file (its time zone and database); without it,\n"
               "                 the calendar.conf beside the --database file, else beside the board\n"
               "\"%s COMMAND --help\" describes a command.\n\n"
               "Exit status: 0 done; 1 check found a problem; 64 wrong command line; 65 an input\n"
               "that is not what the command takes; 66 an input that cannot be opened; 73 an\n"
               "output that cannot be created; 74 any other failure.\n",
               DefaultDatabasePath().c_str(), kProgram);
}

void PrintCommandHelp(const AdminCommand& command) {
  std::printf("Usage: %s [--database PATH|CONNECTION] [--settings FILE] %s %s\n\n%s\n", kProgram, command.name,
              command.synopsis, command.summary);
  // An empty help adds nothing, and each options paragraph follows on its own line.
  if (*command.help) std::printf("\n%s", command.help);
  for (const char* options : command.options) std::printf("\n%s", options);
  std::printf("\n--database PATH  the board's SQLite database or a PostgreSQL connection string; without\n"
              "                 it, CALENDAR_DATABASE_URL, else the settings file's, else %s\n"
              "--settings FILE  the site's settings file; without it, the calendar.conf beside the\n"
              "                 --database file, else beside the board\n",
              DefaultDatabasePath().c_str());
}

// The name must match exactly, case included; nullptr when no command has it.
const AdminCommand* FindCommand(const std::string& name) {
  for (const AdminCommand* command : AllCommands()) {
    if (name == command->name) return command;
  }
  return nullptr;
}

// Only the command's own arguments are scanned, and a -h or --help after "--" is passed on to the
// command rather than asking for help.
bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

// Every failure line starts with the program name, as in "calendar-admin: no command given".
int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return status;
}

// The exit status of a failure of cause (the BSD sysexits values).
int ExitStatusOf(Failure::Cause cause) {
  // Causes with no matching sysexits value fall through to 74.
  switch (cause) {
    case Failure::Cause::kUsage: return kExitUsage;
    case Failure::Cause::kBadInput: return 65;      // EX_DATAERR
    case Failure::Cause::kNoInput: return 66;       // EX_NOINPUT
    case Failure::Cause::kSystem: return 71;        // EX_OSERR
    case Failure::Cause::kCannotCreate: return 73;  // EX_CANTCREAT
    case Failure::Cause::kMalformedRequest:
    case Failure::Cause::kForbidden:
    case Failure::Cause::kMethodNotAllowed:
    case Failure::Cause::kTooLarge:
    case Failure::Cause::kUnstorable:
    case Failure::Cause::kNoRoom:
    case Failure::Cause::kInternal: break;
  }
  return kExitFailure;
}

}  // namespace

int RunAdminTool(int argc, char** argv, const Clock& clock) {
  // argv[0], the program's own name, is skipped.
  std::vector<std::string> args(argv + 1, argv + argc);
  CommandContext context;
  context.clock = &clock;
  std::string settings_option;
  size_t next = 0;
  // Global options must come before the command: the first argument not starting with "-" is taken
  // as the command's name.
  for (; next < args.size() && args[next].starts_with("-"); ++next) {
    const std::string& arg = args[next];
    if (arg == "--help" || arg == "-h") {
      PrintUsage();
      return kExitOk;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", kProgram, kProgramVersion);
      return kExitOk;
    }
    // An empty next argument counts as a missing value, so --database "" fails just as --database=
    // does.
    if (arg == "--database" && next + 1 < args.size() && !args[next + 1].empty()) {
      context.database = args[++next];
    } else if (arg.starts_with("--database=") && arg.size() > std::strlen("--database=")) {
      context.database = arg.substr(std::strlen("--database="));
    } else if (arg == "--database" || arg == "--database=") {
      return Fail("option --database needs a value", kExitUsage);
    } else if (arg == "--settings" && next + 1 < args.size() && !args[next + 1].empty()) {
      settings_option = args[++next];
    } else if (arg == "--settings") {
      return Fail("option --settings needs a value", kExitUsage);
    } else {
      return Fail("unknown option " + arg + " (see \"" + kProgram + " --help\")", kExitUsage);
    }
  }
  // A line holding only options, or nothing at all, names no command.
  if (next == args.size()) return Fail(std::string("no command given (see \"") + kProgram + " --help\")", kExitUsage);
  const AdminCommand* command = FindCommand(args[next]);
  if (!command) return Fail("unknown command \"" + args[next] + "\" (see \"" + kProgram + " --help\")", kExitUsage);
  context.args.assign(args.begin() + static_cast<long>(next) + 1, args.end());
  // Help is answered before the settings file is read, so it works even when that file fails.
  if (AsksForHelp(context.args)) {
    PrintCommandHelp(*command);
    return kExitOk;
  }
  // The site's settings as the board reads them; a command that reports a
  // file that fails goes on past it, to report it with the rest.
  const ToolSettings settings = ReadToolSettings(settings_option, context.database);
  context.settings_problem = settings.problem;
  if (!settings.problem.empty() && !command->reports_settings_problem)
    return Fail(std::string(command->name) + ": " + settings.problem, kExitFailure);
  try {
    // A Failure while choosing the time zone or the database skips its detail and cause, and
    // always exits with 74.
    UseToolTimeZone(settings);
    context.database = ToolDatabase(settings, context.database);
  } catch (const Failure& failure) {
    return Fail(std::string(command->name) + ": " + failure.what(), kExitFailure);
  }
  RefuseLinksInSqlite();
  try {
    return command->run(context);
  } catch (const Failure& failure) {
    std::string message = std::string(command->name) + ": " + failure.what();
    // When present, the detail follows the description after another colon.
    if (!failure.detail().empty()) message += ": " + failure.detail();
    return Fail(message, ExitStatusOf(failure.cause()));
  } catch (const std::exception& error) {
    return Fail(std::string(command->name) + ": " + error.what(), kExitFailure);
  }
}

}  // namespace calendar

int main(int argc, char** argv) {
  // RunAdminTool takes any Clock; the real tool passes the system clock as the time of its
  // changes.
  const calendar::SystemClock clock;
  return calendar::RunAdminTool(argc, argv, clock);
}
