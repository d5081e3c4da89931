// The site's settings file beside the built program, end to end: its keys
// reach the pages, the limits and the store; a file that fails is the error
// page with the build's addresses and one log line naming file, line and key.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/cgi_runner.h"
#include "end_to_end/expected_pages.h"
#include "reliability/board_probe.h"

namespace {

namespace fs = std::filesystem;

void WriteSettings(const BoardDirectory& dir, const std::string& text) {
  std::ofstream(dir.path() + "/calendar.conf") << text;
}

// The line the program leaves in the web server's log, as UTF-8.
const std::string& LogOf(const CgiResult& result) { return result.error; }

TEST(SettingsFile, ThatFailsIsTheErrorPageAndOneLogLineNamingFileLineAndKey) {
  const struct {
    const char* what;
    std::string file;
    std::string failure;
    std::string log = "";  // what the log adds to the file's path
  } cases[] = {
      {"unknown key", "title = 掲示板\ncolour = red\n",
       "The settings file is wrong: calendar.conf line 3, key colour: no such key Error Number =  78"},
      {"bad value", "# limits\n\nmax_body_bytes = 0\n",
       "The settings file is wrong: calendar.conf line 4, key max_body_bytes: the value must be a whole number "
       "from 1 to 2147483647 Error Number =  78"},
      {"unknown zone", "time_zone = Asia/Nowhere\n",
       "The settings file is wrong: calendar.conf line 2, key time_zone: the value is no time zone: no zone file of "
       "that name in /usr/share/zoneinfo (a misspelt name, or the zone files are missing: the package tzdata "
       "installs them) Error Number =  78",
       ", zone file /usr/share/zoneinfo/Asia/Nowhere"},
      {"a directory", "", "The settings file calendar.conf is not a plain file Error Number =  78"},
  };
  for (const auto& c : cases) {
    BoardDirectory dir;
    // A webmaster of its own first: a file that fails is not to be trusted.
    if (c.file.empty()) fs::create_directory(dir.path() + "/calendar.conf");
    else WriteSettings(dir, "webmaster_address = site@example.jp\n" + c.file);
    const std::string save = EditorSubmission("20260101.dat", "x");
    for (const auto& [env, body] : {std::pair{GetEnv(""), std::string()}, std::pair{PostEnv(save), save}}) {
      const CgiResult result = RunCgi(dir.program(), env, body);
      EXPECT_EQ(result.output, ErrorPage("500 Internal Server Error", kScript, c.failure)) << c.what;
      EXPECT_EQ(LogOf(result), "calendar.cgi: 500 Internal Server Error: " + c.failure + ": settings file " +
                                   fs::canonical(dir.path()).string() + "/calendar.conf" + c.log + " (" +
                                   env.at("REQUEST_METHOD") + " " + kScript + ")\n")
          << c.what;
    }
    EXPECT_FALSE(fs::exists(dir.database())) << c.what;
  }
}

// A file changed under a running board (a FastCGI process in that mode)
// takes effect at the next request, a failure included, and so does its mending.
TEST(SettingsFile, AChangeTakesEffectAtTheNextRequest) {
  BoardDirectory dir;
  const auto heading = [&] {
    const std::string page = Utf8(RunCgi(dir.program(), GetEnv("month=202601")).output);
    const size_t start = page.find("<Big><Big>");
    return start == std::string::npos ? page.substr(0, 40) : page.substr(start, page.find('\r', start) - start);
  };
  WriteSettings(dir, "title = 一\nwebmaster_address = site@example.jp\n");
  EXPECT_EQ(heading(), "<Big><Big>一</big></big>");
  WriteSettings(dir, "title = 二\nwebmaster_address = site@example.jp\ncolour = red\n");
  const CgiResult failed = RunCgi(dir.program(), GetEnv("month=202601"));
  EXPECT_NE(failed.output.find("Status: 500"), std::string::npos);
  EXPECT_NE(failed.output.find("<ADDRESS>&lt;webmaster@example.org&gt;"), std::string::npos);
  WriteSettings(dir, "title = 三\n");
  EXPECT_EQ(heading(), "<Big><Big>三</big></big>");
}

// Every text key reaches the pages; a file of every key at its default
// value leaves them byte for byte as with no file.
TEST(SettingsFile, KeysReachThePagesAndDefaultsChangeNothing) {
  BoardDirectory plain, defaults, site;
  WriteSettings(defaults, "webmaster_address = webmaster@example.org\nmaintainer_name = Board Maintainer\n"
                          "maintainer_address = maintainer@example.org\ngenerator_address = http://www.example.org/\n"
                          "title = カレンダー形式掲示板(ADO ZOKRAN)\nview = classic\nholidays = none\nfeeds = off\n"
                          "max_entry_characters = 65535\nmax_store_bytes = 1073741824\nhistory_merge_seconds = 600\n"
                          "max_body_bytes = 262144\nfastcgi_timeout = 30\n");
  for (const std::string query : {"month=199807", "date=19980720.dat"}) {
    EXPECT_EQ(RunCgi(defaults.program(), GetEnv(query)).output, RunCgi(plain.program(), GetEnv(query)).output) << query;
  }
  WriteSettings(site, "title = 山田<商店>の予定\nmaintainer_name = 山田\nmaintainer_address = yamada@example.jp\n"
                      "generator_address = https://example.jp/\nholidays = japan\n");
  const std::string page = Utf8(RunCgi(site.program(), GetEnv("month=202601")).output);
  for (const char* part : {"<CENTER><Big><Big>山田&lt;商店&gt;の予定</big></big>", "FENWRIT by https://example.jp/>",
                           "<A HREF=Mailto:yamada@example.jp>山田</A>", "<td><font color=#ff0000>木</font>\r\n<td>\r\n"
                           "<font color=#ff0000>元日</font>\r\n"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
}

// The limits of the file hold for the board's saves; the webmaster of a
// file that was read is the error page's.
TEST(SettingsFile, LimitsHoldForSaves) {
  BoardDirectory dir;
  WriteSettings(dir, "max_entry_characters = 3\nmax_body_bytes = 100\nwebmaster_address = site@example.jp\n");
  const std::string fits = EditorSubmission("20260101.dat", "abc");
  const std::string long_entry = EditorSubmission("20260102.dat", "abcd");
  const std::string large = EditorSubmission("20260103.dat", "") + std::string(100, 'x');
  EXPECT_NE(RunCgi(dir.program(), PostEnv(fits), fits).output.find("Status: 200 OK"), std::string::npos);
  const CgiResult too_long = RunCgi(dir.program(), PostEnv(long_entry), long_entry);
  EXPECT_NE(too_long.output.find("Status: 413"), std::string::npos);
  EXPECT_NE(too_long.output.find("over the limit of 3 Error"), std::string::npos);
  EXPECT_NE(too_long.output.find("<ADDRESS>&lt;site@example.jp&gt;</ADDRESS>"), std::string::npos);
  const CgiResult too_large = RunCgi(dir.program(), PostEnv(large), large);
  EXPECT_NE(too_large.output.find("over the limit of 100 Error"), std::string::npos);
  const std::vector<StoredRow> rows = BoardRows(dir);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].date, "20260101.dat");
}

// saves_need_login: on, a save the server passed without a login is the 403
// error page and stores nothing; off (as with no file), it is stored.
TEST(SettingsFile, SavesNeedLoginRefusesASaveWithoutTheServersLogin) {
  const struct {
    const char* settings;
    const char* user;
    bool stored;
  } cases[] = {
      {"", "", true},
      {"saves_need_login = off\n", "", true},
      {"saves_need_login = on\n", "", false},
      {"saves_need_login = on\n", "editor", true},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.settings) + " REMOTE_USER=" + c.user;
    BoardDirectory dir;
    if (*c.settings) WriteSettings(dir, c.settings);
    const std::string save = EditorSubmission("20260101.dat", "abc");
    auto env = PostEnv(save);
    if (*c.user) env = With(env, "REMOTE_USER", c.user);
    const CgiResult result = RunCgi(dir.program(), env, save);
    if (c.stored) {
      EXPECT_NE(result.output.find("Status: 200 OK"), std::string::npos) << what;
      EXPECT_EQ(BoardRows(dir).size(), 1u) << what;
    } else {
      EXPECT_EQ(result.output, ErrorPage("403 Forbidden", kScript,
                                         "A save needs the login, and the web server passed none Error Number =  70"))
          << what;
      EXPECT_NE(LogOf(result).find("calendar.cgi: 403 Forbidden: A save needs the login"), std::string::npos) << what;
      EXPECT_TRUE(!fs::exists(dir.database()) || BoardRows(dir).empty()) << what;
    }
  }
}

// The database key selects the store; set together with the server setting
// to another database it is a 500 whose log names neither value.
TEST(SettingsFile, DatabaseKeySelectsTheStoreAndAConflictIsNamed) {
  BoardDirectory dir;
  const std::string save = EditorSubmission("20260101.dat", "abc");
  if (dir.database_url().empty()) {
    fs::create_directory(dir.path() + "/data");
    WriteSettings(dir, "database = data/board.sqlite\n");
    RunCgi(dir.program(), PostEnv(save), save);
    EXPECT_TRUE(fs::exists(dir.path() + "/data/board.sqlite"));
    EXPECT_FALSE(fs::exists(dir.database()));
  }
  WriteSettings(dir, "database = host=db.example dbname=board password=s3cret\n");
  std::ofstream(dir.path() + "/" + kServerSettingsFile) << "CALENDAR_DATABASE_URL=host=other password=t0psecret\n";
  const CgiResult conflict = RunCgi(dir.program(), PostEnv(save), save);
  EXPECT_NE(conflict.output.find("Status: 500"), std::string::npos);
  EXPECT_NE(LogOf(conflict).find("The settings file's database and the server setting CALENDAR_DATABASE_URL name "
                                 "different databases"),
            std::string::npos)
      << LogOf(conflict);
  for (const char* secret : {"s3cret", "t0psecret", "db.example", "other"})
    EXPECT_EQ(conflict.output.find(secret) + LogOf(conflict).find(secret), 2 * std::string::npos) << secret;
}

// The month shown is the site's: on a machine kept on UTC, a clock at
// 2026-01-31T15:00:00Z is February in Tokyo and January with no file.
TEST(SettingsFile, TimeZoneDecidesTheCurrentMonth) {
  setenv("TZ", "UTC0", 1);
  for (const auto& [settings, title] : {std::pair<std::string, std::string>{"", "2026年1月"},
                                        {"time_zone = Asia/Tokyo\n", "2026年2月"},
                                        {"time_zone = UTC\n", "2026年1月"}}) {
    BoardDirectory dir;
    fs::copy_file(FIXED_CLOCK_PROGRAM, dir.program(), fs::copy_options::overwrite_existing);
    if (!settings.empty()) WriteSettings(dir, settings);
    EXPECT_EQ(TitleOf(RunCgi(dir.program(), GetEnv("")).output), title) << settings;
  }
}

}  // namespace
