/*
 * Tests how the site settings file is parsed and read. ParseSiteSettings turns bytes into
 * SiteSettings, starting from DefaultSiteSettings and overriding each key it finds.
 * ReadSiteSettings opens a path and parses what it reads, and CommentedDefaults gives a file text
 * that must agree with the defaults. Failures are Failure objects whose text a visitor may read,
 * so the tests check that text names the file's base name, line and key but never a value or
 * directory. detail() carries the full path for the log.
 */
#include "site/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/failure.h"

using namespace calendar;

namespace {

namespace fs = std::filesystem;

TEST(SettingsFile, EveryKeyWithAnyTextOnItsLine) {
  // The bytes start with a UTF-8 byte order mark, mix CR LF with LF, indent keys, put tabs around
  // = and end without a newline. A # after a value stays part of it, so only a line whose first
  // non-blank character is # is a comment.
  const std::string bytes =
      "\xEF\xBB\xBF# The board of the Yamada family\r\n"
      "\n"
      "webmaster_address = web@example.jp\r\n"
      "  maintainer_name\t=\t山田 \"太郎\" #1  \n"
      "maintainer_address=taro@example.jp\n"
      "generator_address = https://example.jp/?a=1&b=2#top\n"
      "title = 山田家の予定 <カレンダー>\n"
      "   # an indented comment\n"
      "time_zone = Asia/Tokyo\n"
      "view = modern\n"
      "holidays = japan\n"
      "database = host=db.example.jp dbname=board password='p w'\n"
      "feeds = on\n"
      "feed_days_back = 0\n"
      "feed_days_ahead = 3650000\n"
      "feed_changes = 10000\n"
      "max_entry_characters = 1000\n"
      "max_store_bytes = 999999999999999999\n"
      "history_merge_seconds = 0\n"
      "max_body_bytes = 2147483647\n"
      "saves_need_login = on\n"
      "fastcgi_timeout = 86400";  // no newline at the end
  const SiteSettings s = ParseSiteSettings(bytes, "/srv/calendar.conf");
  EXPECT_EQ(s.webmaster_address, "web@example.jp");
  // Quotes, inner spaces and #1 survive; only the tab before the value and the two trailing spaces
  // are trimmed.
  EXPECT_EQ(s.maintainer_name, "山田 \"太郎\" #1");
  EXPECT_EQ(s.maintainer_address, "taro@example.jp");
  EXPECT_EQ(s.generator_address, "https://example.jp/?a=1&b=2#top");
  EXPECT_EQ(s.title, "山田家の予定 <カレンダー>");
  EXPECT_EQ(s.time_zone, "Asia/Tokyo");
  EXPECT_EQ(s.view, SiteView::kModern);
  EXPECT_EQ(s.holidays, SiteHolidays::kJapan);
  EXPECT_EQ(s.database, "host=db.example.jp dbname=board password='p w'");
  EXPECT_TRUE(s.feeds);
  EXPECT_EQ(s.feed_days_back, 0);
  EXPECT_EQ(s.feed_days_ahead, 3650000);
  // 10000 is the top of the allowed range for feed_changes; 10001 is refused in
  // RefusesWhatItCannotUse.
  EXPECT_EQ(s.feed_changes, 10000);
  EXPECT_EQ(s.max_entry_characters, 1000);
  EXPECT_EQ(s.max_store_bytes, 999999999999999999);
  EXPECT_EQ(s.history_merge_seconds, 0);
  // The largest 32-bit signed value; 2147483648 is refused below.
  EXPECT_EQ(s.max_body_bytes, 2147483647);
  EXPECT_EQ(s.fastcgi_timeout, 86400);
  EXPECT_TRUE(s.saves_need_login);
}

TEST(SettingsFile, KeysLeftOutKeepTheBuildValues) {
  const SiteSettings defaults = DefaultSiteSettings();
  // A file of nothing but comments and blank lines gives exactly the defaults.
  EXPECT_EQ(ParseSiteSettings("# nothing but a comment\n\n", "calendar.conf"), defaults);
  SiteSettings expected = defaults;
  expected.view = SiteView::kClassic;
  expected.title = "x";
  // view, holidays and feeds are given their default values, as the checks below confirm, so only
  // title differs from the defaults.
  EXPECT_EQ(ParseSiteSettings("title = x\nview = classic\nholidays = none\nfeeds = off\n", "calendar.conf"),
            expected);
  EXPECT_EQ(defaults.view, SiteView::kClassic);
  EXPECT_EQ(defaults.holidays, SiteHolidays::kNone);
  EXPECT_FALSE(defaults.feeds);
  EXPECT_TRUE(defaults.time_zone.empty());
  EXPECT_TRUE(defaults.database.empty());
}

// The commented file of defaults names every key once; uncommented, its
// lines with a value are the defaults, and each key alone is taken.
TEST(SettingsFile, CommentedDefaultsAreTheDefaults) {
  const std::string text = CommentedDefaults();
  std::string uncommented;
  size_t start = 0;
  // Each line of CommentedDefaults must start with #; with the # dropped it becomes one line of
  // the rebuilt file.
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    ASSERT_TRUE(line.starts_with("#")) << line;
    // A line ending in " =" names a key without a value; it would fail as an empty value, so it is
    // kept out of the rebuilt file.
    if (line.ends_with(" =")) continue;
    EXPECT_NO_THROW(ParseSiteSettings(line.substr(1), "calendar.conf")) << line;
    uncommented += line.substr(1) + "\n";
  }
  // Together the lines must rebuild DefaultSiteSettings exactly, so the commented file and the
  // build's defaults cannot drift apart.
  EXPECT_EQ(ParseSiteSettings(uncommented, "calendar.conf"), DefaultSiteSettings());
  // Both keys with an empty default appear bare, and three others appear with their default
  // values.
  for (const char* key : {"#time_zone =\n", "#database =\n", "#view = classic\n", "#feeds = off\n",
                          "#max_body_bytes = 262144\n"})
    EXPECT_NE(text.find(key), std::string::npos) << key;
}

// The failure names the file, the line and the key, and never repeats a value.
TEST(SettingsFile, RefusesWhatItCannotUse) {
  struct Case {
    const char* bytes;
    const char* where;  // expected in the description
    const char* secret; // never in it
    const char* log = "";  // what the log's detail adds to the file's path
  };
  // Each case breaks one rule. secret is taken from the refused value or line, and must appear
  // nowhere in the visible text.
  const Case cases[] = {
      {"title = a\ncolour = red\n", "calendar.conf line 2, key colour: no such key", "red"},
      {"view = mobile\n", "line 1, key view: the value must be classic or modern", "mobile"},
      {"holidays = Japan\n", "line 1, key holidays: the value must be none or japan", "Japan"},
      {"feeds = yes\n", "line 1, key feeds: the value must be off or on", "yes"},
      {"feed_changes = 10001\n", "key feed_changes: the value must be a whole number from 1 to 10000", "10001"},
      {"database = postgresql://u:hunter2@db/x\n\ndatabase = postgresql://u:hunter2@db/x\n",
       "line 3, key database: the key is given twice", "hunter2"},
      {"title = ok\ntitle = \xE5\xB1\xB1\xFF\n", "line 2, key title: the line is not UTF-8", "\xE5\xB1\xB1"},
      {"# \xC0\xAF\n", "line 1: the line is not UTF-8", "\xC0"},
      {"database = host=db password=hunter2\x01\n", "key database: the value holds a control character", "hunter2"},
      {"postgresql://u:hunter2@db/x\n", "line 1: the line has no \"=\"", "hunter2"},
      {"title = a\nHunter2-secret.token\n", "calendar.conf line 2: the line has no \"=\"", "Hunter2"},
      {"hunter2\xFF\n", "line 1: the line is not UTF-8", "hunter2"},
      {"title =   \n", "key title: the value is empty", "="},
      {"max_entry_characters = 0\n", "key max_entry_characters: the value must be a whole number from 1 to", "= 0"},
      {"max_body_bytes = 2147483648\n", "key max_body_bytes: the value must be a whole number", "2147483648"},
      {"history_merge_seconds = -1\n", "key history_merge_seconds: the value must be", "-1"},
      {"fastcgi_timeout = 030\n", "key fastcgi_timeout: the value must be", "030"},
      {"max_store_bytes = 1000000000000000000\n", "key max_store_bytes: the value must be", "1000000000000000000"},
      {"time_zone = ../../../etc/passwd\n", "key time_zone: the value is no time zone", "passwd"},
      {"time_zone = Asia/Nowhere\n", "key time_zone: the value is no time zone: no zone file of that name in /usr",
       "Nowhere", ", zone file /usr/share/zoneinfo/Asia/Nowhere"},
      {"password = hunter2\n", "line 1, key password: no such key", "hunter2"},
      {"<script> = 1\n", "line 1: a key of no known name", "script"},
  };
  for (const Case& c : cases) {
    try {
      ParseSiteSettings(c.bytes, "/etc/calendar-board/calendar.conf");
      ADD_FAILURE() << "taken: " << c.bytes;
    } catch (const Failure& failure) {
      const std::string text = failure.what();
      // Whatever rule is broken, the failure is internal and carries kFailureBadSettings.
      EXPECT_EQ(failure.cause(), Failure::Cause::kInternal);
      EXPECT_EQ(failure.number(), kFailureBadSettings);
      EXPECT_NE(text.find(c.where), std::string::npos) << text;
      EXPECT_EQ(text.find(c.secret), std::string::npos) << text;
      EXPECT_EQ(text.find("/etc/calendar-board"), std::string::npos) << "a visitor reads this: " << text;
      // The log detail names the full path, with the zone file looked for appended in the
      // unknown-zone case.
      EXPECT_EQ(failure.detail(), "settings file /etc/calendar-board/calendar.conf" + std::string(c.log));
    }
  }
}

// Each test gets a scratch directory named with the process id, removed afterwards with everything
// in it.
class SettingsFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("settings-test-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(SettingsFileOnDisk, NoFileIsTheDefaultsAndAFileIsRead) {
  // No file at the path reads as the defaults, not as a failure; a symbolic link to a plain file
  // is followed.
  EXPECT_EQ(ReadSiteSettings(Path("calendar.conf")), DefaultSiteSettings());
  std::ofstream(Path("real.conf")) << "title = 予定\n";
  fs::create_symlink(Path("real.conf"), Path("calendar.conf"));
  EXPECT_EQ(ReadSiteSettings(Path("calendar.conf")).title, "予定");
}

TEST_F(SettingsFileOnDisk, RefusesAFileItCannotRead) {
  // These are four paths ReadSiteSettings must refuse: a link to a missing file, a directory, a
  // named pipe, and 70000 bytes, which is over the 65536-byte limit.
  fs::create_symlink(Path("elsewhere.conf"), Path("dangling.conf"));
  fs::create_directory(Path("directory.conf"));
  ASSERT_EQ(mkfifo(Path("fifo.conf").c_str(), 0600), 0);
  std::ofstream(Path("large.conf")) << std::string(70000, '#');
  const std::pair<const char*, const char*> cases[] = {
      {"dangling.conf", "The settings file dangling.conf is a link to nothing"},
      {"directory.conf", "The settings file directory.conf is not a plain file"},
      {"fifo.conf", "The settings file fifo.conf is not a plain file"},
      {"large.conf", "The settings file large.conf is larger than 65536 bytes"},
  };
  for (const auto& [name, text] : cases) {
    try {
      ReadSiteSettings(Path(name));
      ADD_FAILURE() << "read: " << name;
    } catch (const Failure& failure) {
      // The visible text gives only the base name; the detail keeps the full path for the log.
      EXPECT_EQ(std::string(failure.what()), text);
      EXPECT_EQ(failure.detail(), "settings file " + Path(name));
    }
  }
}

// A machine without the zone files (no tzdata): the page names the package,
// the log the zone file it lacks. A zone no other test here uses, so that no
// earlier look-up in this process answers for it.
TEST_F(SettingsFileOnDisk, AZoneDirectoryWithoutTheFileNamesItAndTheZonePackage) {
  // The zone directory holds only an empty Europe directory, so the named zone has no file there.
  fs::create_directories(dir_ / "zoneinfo" / "Europe");
  const std::string zones = (dir_ / "zoneinfo").string();
  // TZDIR moves the zone look-up here, as the expected text shows. It is unset at the end so later
  // tests see the system zones.
  ASSERT_EQ(setenv("TZDIR", zones.c_str(), 1), 0);
  try {
    ParseSiteSettings("time_zone = Europe/Helsinki\n", "/etc/calendar-board/calendar.conf");
    ADD_FAILURE() << "taken without a zone file";
  } catch (const Failure& failure) {
    // The visible text names the zone directory and the tzdata package, but the settings file only
    // by its base name.
    EXPECT_EQ(std::string(failure.what()),
              "The settings file is wrong: calendar.conf line 1, key time_zone: the value is no time zone: no zone file "
              "of that name in " + zones + " (a misspelt name, or the zone files are missing: the package tzdata "
              "installs them)");
    EXPECT_EQ(failure.detail(),
              "settings file /etc/calendar-board/calendar.conf, zone file " + zones + "/Europe/Helsinki");
  }
  unsetenv("TZDIR");
}

}  // namespace
