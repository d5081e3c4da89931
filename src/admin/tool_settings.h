// The site's settings file as calendar-admin takes it up: the one --settings
// names, else the calendar.conf beside the database --database names (an
// SQLite file; taken as the database is, see database_guard.h), else the one
// beside the installed board. Its time zone is
// the one the tool's times are read and shown in; its database is the
// tool's when neither --database nor CALENDAR_DATABASE_URL names one.
#pragma once

#include <string>

#include "site/settings_file.h"

namespace calendar {

struct ToolSettings {
  std::string path;  // the file read
  SiteSettings site;
  // Why the file cannot be used (its failure, naming file, line and key, and
  // the full path); empty when it can. The defaults stand in its place.
  std::string problem;
};

// Reads the file for the options given (either may be empty). Never throws
// for the file itself: its failure is in problem.
ToolSettings ReadToolSettings(const std::string& settings_option, const std::string& database_option);

// The tool's database, chosen as the board chooses its own
// (ResolveStoreLocation): --database's (database_option, empty when not
// given), else CALENDAR_DATABASE_URL's, else the settings file's (a relative
// path taken from the file's directory), else the installed board's; an
// SQLite path through TrustedDatabasePath. Throws an internal Failure when,
// without --database, both the setting and the file name one and they
// differ, naming neither value.
std::string ToolDatabase(const ToolSettings& settings, const std::string& database_option);

// Makes the settings' time zone the process's (the server's when none).
// Throws an internal Failure for a zone the machine does not have.
void UseToolTimeZone(const ToolSettings& settings);

}  // namespace calendar
