// calendar-admin's commands that go through every row or version, and the
// owner's pages that do, take no more memory for a larger store: the peak
// resident size of each, run on two stores eight times apart in size, may
// differ by no more than a few pages of SQLite's cache.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

// Runs argv with exactly env as its environment, the file input (none when
// empty) as its standard input, its standard output into the file output
// (thrown away when empty) and its error thrown away; returns its peak
// resident size in KiB, or -1 when it fails. The test's own memory is kept
// small: a child's peak counts what it was forked with.
long PeakKib(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
             const std::string& input = "", const std::string& output = "") {
  EnvironmentBlock envp(env);
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(input.empty() ? null : open(input.c_str(), O_RDONLY), 0);
    dup2(output.empty() ? null : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    dup2(null, 2);
    execve(pointers[0], pointers.data(), envp.pointers.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

// Runs calendar-admin with args, its output thrown away; as PeakKib.
long PeakKib(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {CALENDAR_ADMIN_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return PeakKib(argv, {{"PATH", "/usr/bin:/bin"}});
}

// Each command's or page's peak, by name.
using Peaks = std::map<std::string, long>;

Peaks PeaksFor(int days) {
  BoardDirectory dir;
  const std::string store = dir.database();
  MakeStore(store, days);
  const std::string exported = dir.path() + "/export.jsonl";
  Peaks peaks;
  peaks["export"] = PeakKib({"--database", store, "export", exported});
  peaks["import"] = PeakKib({"--database", dir.path() + "/imported.mdb", "import", exported});
  peaks["restore"] = PeakKib({"--database", dir.path() + "/imported.mdb", "restore", exported});
  peaks["copy"] = PeakKib({"--database", store, "copy", "--to", dir.path() + "/copied.mdb"});
  peaks["history"] = PeakKib({"--database", store, "history"});
  EXPECT_EQ(QueryText(dir.path() + "/copied.mdb", "SELECT count(*) FROM CalendarHistory"), std::to_string(3 * days));
  EXPECT_EQ(QueryText(dir.path() + "/imported.mdb", "SELECT count(*) FROM Calendar"), std::to_string(days));
  return peaks;
}

// Each peak at the larger store is within kGrowthBoundKib of the smaller's.
void ExpectFlat(const std::function<Peaks(int days)>& peaks_for) {
  const Peaks small = peaks_for(kSmallDays);
  const Peaks large = peaks_for(kLargeDays);
  for (const auto& [name, small_kib] : small) {
    SCOPED_TRACE(name);
    const long large_kib = large.at(name);
    ASSERT_GT(small_kib, 0) << "it failed";
    ASSERT_GT(large_kib, 0) << "it failed";
    EXPECT_LT(large_kib - small_kib, kGrowthBoundKib) << small_kib << " KiB at " << kSmallDays << " days, "
                                                      << large_kib << " KiB at " << kLargeDays;
  }
}

TEST(StoreSizeMemory, CommandsOverEveryRowTakeNoMoreMemoryForALargerStore) {
#ifdef ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer holds freed memory back (its quarantine), so a peak grows with the work done";
#endif
  ExpectFlat(PeaksFor);
}

// The owner's export, and the preview of a restore (a small file over the
// whole store), as calendar.cgi serves them.
Peaks PagePeaksFor(int days) {
  BoardDirectory dir;
  MakeStore(dir.database(), days);
  WriteFile(dir.path() + "/calendar.conf", "site_owners = alice\n");
  const std::string page = dir.path() + "/page";
  Peaks peaks;
  peaks["export"] = PeakKib({dir.program()}, With(GetEnv("owner=export"), "REMOTE_USER", "alice"), "", page);
  std::string status(11, '\0');
  std::ifstream(page, std::ios::binary).read(status.data(), static_cast<std::streamsize>(status.size()));
  EXPECT_EQ(status, "Status: 200");
  const std::string boundary = "MemoryBoundary";
  const std::string body = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.jsonl\"\r\n\r\n"
                           "{\"date\": \"19000101.dat\", \"text\": \"restored\"}\n\r\n--" +
                           boundary + "\r\nContent-Disposition: form-data; name=\"mode\"\r\n\r\nreplace\r\n--" +
                           boundary + "--\r\n";
  auto env = With(PostEnv(body, "owner=restore"), "REMOTE_USER", "alice");
  env["CONTENT_TYPE"] = "multipart/form-data; boundary=" + boundary;
  WriteFile(dir.path() + "/body", body);
  peaks["restore preview"] = PeakKib({dir.program()}, env, dir.path() + "/body", page);
  // Every day but the one the file names would be gone.
  EXPECT_NE(FileBytes(page).find("復元すると、1日分の記事が変わり、" + std::to_string(days - 1) + "日分"),
            std::string::npos)
      << FileBytes(page).substr(0, 300);
  return peaks;
}

TEST(StoreSizeMemory, OwnerPagesOverEveryRowTakeNoMoreMemoryForALargerStore) {
#ifdef ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer holds freed memory back (its quarantine), so a peak grows with the work done";
#endif
  ExpectFlat(PagePeaksFor);
}

}  // namespace
