// calendar-admin's commands that go through every row or version take no
// more memory for a larger store: the peak resident size of each, run on two
// stores eight times apart in size, may differ by no more than a few pages of
// SQLite's cache.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/address_sanitizer.h"
#include "admin_tool/board_files.h"
#include "support/cgi_runner.h"

namespace fs = std::filesystem;

namespace {

// Days in each store, with three versions a day.
constexpr int kSmallDays = 3'000;
constexpr int kLargeDays = 24'000;
// What the larger store may add to a command's peak (KiB): the entries
// alone are over 30 MB more, and the commands hold a batch of 1,000.
constexpr long kGrowthBoundKib = 8 * 1024;

// A board database at path with days entries of about 100 Japanese
// characters from 1900-01-01 on, each with three versions in the history.
void MakeStore(const std::string& path, int days) {
  RunSql(path,
         "CREATE TABLE Calendar (\"Date\" TEXT NOT NULL, caldata TEXT);"
         "CREATE UNIQUE INDEX CalendarDate ON Calendar (\"Date\");"
         "CREATE TABLE CalendarHistory (id INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" TEXT NOT NULL, "
         "caldata TEXT, changed_at INTEGER NOT NULL, address TEXT NOT NULL, user TEXT NOT NULL);"
         "CREATE INDEX CalendarHistoryDate ON CalendarHistory (\"Date\", changed_at);"
         "CREATE INDEX CalendarHistoryChanged ON CalendarHistory (changed_at, id);"
         "CREATE INDEX CalendarHistoryAddress ON CalendarHistory (address, changed_at);"
         "CREATE INDEX CalendarHistoryUser ON CalendarHistory (user, changed_at);"
         "BEGIN;"
         "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
             std::to_string(days - 1) +
             ") INSERT INTO Calendar SELECT strftime('%Y%m%d', '1900-01-01', '+' || i || ' days') || '.dat', "
             "i || replace(hex(zeroblob(24)), '00', '会議の予定') FROM n;"
             "INSERT INTO CalendarHistory (\"Date\", caldata, changed_at, address, user) "
             "SELECT \"Date\", k || caldata, 1000000000 + Calendar.rowid * 10 + k, '192.0.2.' || k, '' FROM Calendar, "
             "(SELECT 0 AS k UNION ALL SELECT 1 UNION ALL SELECT 2) ORDER BY Calendar.rowid, k;"
             "COMMIT;");
}

// Runs calendar-admin with args, its standard output and error thrown
// away; returns its peak resident size in KiB, or -1 when it fails.
long PeakKib(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {CALENDAR_ADMIN_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  EnvironmentBlock envp(std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}});
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execve(pointers[0], pointers.data(), envp.pointers.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

struct Peaks {
  long export_file, import, restore, copy, history;
};

Peaks PeaksFor(int days) {
  BoardDirectory dir;
  const std::string store = dir.database();
  MakeStore(store, days);
  const std::string exported = dir.path() + "/export.jsonl";
  Peaks peaks;
  peaks.export_file = PeakKib({"--database", store, "export", exported});
  peaks.import = PeakKib({"--database", dir.path() + "/imported.mdb", "import", exported});
  peaks.restore = PeakKib({"--database", dir.path() + "/imported.mdb", "restore", exported});
  peaks.copy = PeakKib({"--database", store, "copy", "--to", dir.path() + "/copied.mdb"});
  peaks.history = PeakKib({"--database", store, "history"});
  EXPECT_EQ(QueryText(dir.path() + "/copied.mdb", "SELECT count(*) FROM CalendarHistory"), std::to_string(3 * days));
  EXPECT_EQ(QueryText(dir.path() + "/imported.mdb", "SELECT count(*) FROM Calendar"), std::to_string(days));
  return peaks;
}

TEST(StoreSizeMemory, CommandsOverEveryRowTakeNoMoreMemoryForALargerStore) {
#ifdef ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer holds freed memory back (its quarantine), so a peak grows with the work done";
#endif
  const Peaks small = PeaksFor(kSmallDays);
  const Peaks large = PeaksFor(kLargeDays);
  const struct {
    const char* command;
    long small, large;
  } cases[] = {{"export", small.export_file, large.export_file}, {"import", small.import, large.import},
               {"restore", small.restore, large.restore},         {"copy", small.copy, large.copy},
               {"history", small.history, large.history}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_GT(c.small, 0) << "it failed";
    ASSERT_GT(c.large, 0) << "it failed";
    EXPECT_LT(c.large - c.small, kGrowthBoundKib) << c.small << " KiB at " << kSmallDays << " days, " << c.large
                                                  << " KiB at " << kLargeDays;
  }
}

}  // namespace
