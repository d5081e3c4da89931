// A command of calendar-admin: its name, its help, and what it runs. Each
// command lives in a file of its own (command_*.cpp) that defines one
// AdminCommand; commands.h declares them and command_table.cpp lists them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/clock.h"

namespace calendar {

// Exit statuses (the BSD sysexits values where one fits).
constexpr int kExitOk = 0;
constexpr int kExitProblemFound = 1;  // check found something wrong
constexpr int kExitUsage = 64;        // the command line is wrong
constexpr int kExitFailure = 74;      // any other failure of a file or the database

struct CommandContext {
  // The board's database: an SQLite file's path or a PostgreSQL connection
  // string, as given or by default.
  std::string database;
  std::string settings_problem;   // why the site's settings file fails; empty when it is sound
  std::vector<std::string> args;  // what follows the command's name
  const Clock* clock = nullptr;   // the time of the changes it makes; its runner sets it
};

struct AdminCommand {
  const char* name;
  const char* synopsis;  // the arguments, as --help shows them after the name
  const char* summary;   // one line for the list of commands
  const char* help;      // the rest of the command's --help, may be ""
  std::vector<const char*> options;  // paragraphs of its options' help
  // Runs the command; returns its exit status, or throws a Failure whose
  // description is the one line the site owner sees.
  int (*run)(const CommandContext& context);
  // Whether it runs when the site's settings file fails, to report that
  // itself (context.settings_problem); every other command stops first.
  bool reports_settings_problem = false;
};

// Every command, in the order calendar-admin --help lists them.
std::span<const AdminCommand* const> AllCommands();

}  // namespace calendar
