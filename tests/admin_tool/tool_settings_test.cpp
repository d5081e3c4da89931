// calendar-admin takes up the site's settings file as the board does: its
// time zone for the times it shows, its database, and check reports a file
// that fails with its file, line and key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "admin_tool/board_files.h"
#include "support/cgi_runner.h"
#include "admin_tool/program_runner.h"

namespace {

// TZ is fixed to UTC so any other offset shown comes from the settings file.
const std::map<std::string, std::string> kUtc = {{"PATH", "/usr/bin:/bin"}, {"TZ", "UTC"}};

void WriteSettings(const BoardDirectory& dir, const std::string& text) {
  std::ofstream(dir.path() + "/calendar.conf") << text;
}

TEST(ToolSettings, TimesAreShownInTheSitesZone) {
  BoardDirectory dir;
  const std::string body = SaveBody("19980720.dat", "entry");
  RunCgi(dir.program(), PostEnv(body), body);
  // A second save with different content adds a second history version for the same day.
  RunCgi(dir.program(), PostEnv(body + "2"), body + "2");
  for (const auto& [settings, offset] : {std::pair<std::string, std::string>{"", "+00:00"},
                                         {"time_zone = Asia/Tokyo\n", "+09:00"}}) {
    WriteSettings(dir, settings);
    const ProgramResult history = RunProgram({CALENDAR_ADMIN_PATH, "--database", dir.database(), "history"}, kUtc);
    EXPECT_EQ(history.status, 0) << history.err;
    // The offset must appear followed by a space: +00:00 with no time_zone key, +09:00 with
    // Asia/Tokyo.
    EXPECT_NE(history.out.find(offset + " "), std::string::npos) << settings << history.out;
  }
}

TEST(ToolSettings, CheckReportsAFileThatFailsOtherCommandsStop) {
  BoardDirectory dir;
  // A plain page request runs the board once before the settings file exists.
  RunCgi(dir.program(), GetEnv(""));
  WriteSettings(dir, "# site\nholidays = yes\n");
  // The path is made canonical because the messages end with the resolved settings path.
  const std::string path = std::filesystem::canonical(dir.path()).string() + "/calendar.conf";
  const std::string failure = "The settings file is wrong: calendar.conf line 2, key holidays: the value must be none "
                              "or japan: settings file ";
  const ProgramResult check = RunProgram({CALENDAR_ADMIN_PATH, "--settings", path, "--database", dir.database(), "check"}, kUtc);
  // check reports the bad file on standard output, at its start, and exits 1 instead of stopping.
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out.find("settings: " + failure + path + "\n"), 0u) << check.out;
  // history, given no --database, stops on the settings failure with exit 74 and the same text on
  // standard error.
  const ProgramResult history = RunProgram({CALENDAR_ADMIN_PATH, "--settings", path, "history"}, kUtc);
  EXPECT_EQ(history.status, 74);
  EXPECT_EQ(history.err, "calendar-admin: history: " + failure + path + "\n");
}

// A machine without the zone files: the tool stops and names the zone file
// it lacks and the package that brings it.
TEST(ToolSettings, AMissingZoneFileIsNamedWithItsPackage) {
  BoardDirectory dir;
  RunCgi(dir.program(), GetEnv(""));
  WriteSettings(dir, "time_zone = Asia/Tokyo\n");
  // An empty directory named by TZDIR makes the Asia/Tokyo lookup fail; the error must name the
  // package and the full zone file path.
  std::filesystem::create_directory(dir.path() + "/zoneinfo");
  std::map<std::string, std::string> env = kUtc;
  env["TZDIR"] = dir.path() + "/zoneinfo";
  const ProgramResult history = RunProgram({CALENDAR_ADMIN_PATH, "--database", dir.database(), "history"}, env);
  EXPECT_EQ(history.status, 74);
  for (const std::string& part : {std::string("the package tzdata"), "zone file " + env["TZDIR"] + "/Asia/Tokyo\n"})
    EXPECT_NE(history.err.find(part), std::string::npos) << part << " in: " << history.err;
}

TEST(ToolSettings, DatabaseKeyIsTheToolsDefault) {
  BoardDirectory dir;
  const std::string body = SaveBody("19980720.dat", "entry");
  RunCgi(dir.program(), PostEnv(body), body);
  WriteSettings(dir, "database = calendar.mdb\n");
  // No --database is given, so the database key of the settings file alone picks calendar.mdb.
  const ProgramResult check = RunProgram({CALENDAR_ADMIN_PATH, "--settings", dir.path() + "/calendar.conf", "check"}, kUtc);
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.out.find("calendar.mdb: 1 rows, 0 problems"), std::string::npos) << check.out;
  std::map<std::string, std::string> env = kUtc;
  // A database URL in the environment that names a different database must make the tool stop with
  // exit 74.
  env["CALENDAR_DATABASE_URL"] = "host=elsewhere password=s3cret";
  const ProgramResult conflict = RunProgram({CALENDAR_ADMIN_PATH, "--settings", dir.path() + "/calendar.conf", "check"}, env);
  EXPECT_EQ(conflict.status, 74);
  EXPECT_NE(conflict.err.find("name different databases"), std::string::npos) << conflict.err;
  // The password in the URL must not be echoed in the error.
  EXPECT_EQ(conflict.err.find("s3cret"), std::string::npos);
}

}  // namespace
