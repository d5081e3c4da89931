// What the settings file costs a request: reading a file of every key (its
// time zone checked), putting its zone in place for the page's clock, and
// naming a month's holidays.
// A CGI request pays this once in a fresh process; a FastCGI process pays a
// stat() per request while the file is unchanged.
//   settings_bench            prints a Markdown table
//   settings_bench --once F   (internal) one fresh-process reading of F
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "site/japanese_holidays.h"
#include "site/settings_cache.h"
#include "site/settings_file.h"
#include "site/time_zone.h"

using namespace calendar;

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kEveryKey[] =
    "# the board of the Yamada family\n"
    "webmaster_address = webmaster@example.jp\n"
    "maintainer_name = 山田 太郎\n"
    "maintainer_address = taro@example.jp\n"
    "generator_address = https://example.jp/\n"
    "title = 山田家の予定\n"
    "time_zone = Asia/Tokyo\n"
    "view = modern\n"
    "holidays = japan\n"
    "database = host=db.example.jp dbname=board user=board\n"
    "feeds = on\n"
    "max_entry_characters = 65535\n"
    "max_store_bytes = 1073741824\n"
    "history_merge_seconds = 600\n"
    "max_body_bytes = 262144\n"
    "fastcgi_timeout = 30\n";

// What a request does with the file: read it, and set its zone for the clock.
void Request(const std::string& path) {
  const SiteSettings settings = ReadSiteSettings(path);
  UseTimeZone(settings.time_zone.empty() ? std::nullopt : std::optional<std::string>(settings.time_zone));
  volatile int day = CivilTimeAt(1706713200).day;
  (void)day;
}

template <typename F>
double MicrosecondsEach(int rounds, F&& f) {
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) f();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
}

// Median microseconds of the first Request in fresh processes.
double FreshProcessMedian(const char* self, const std::string& path, int rounds) {
  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(self), const_cast<char*>("--once"), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, self, &actions, nullptr, argv, environ) != 0) return -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char text[64] = {};
    const ssize_t n = read(out[0], text, sizeof text - 1);
    close(out[0]);
    waitpid(pid, nullptr, 0);
    if (n > 0) samples.push_back(std::atof(text));
  }
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? -1 : samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--once") == 0) {
    const auto start = Clock::now();
    Request(argv[2]);
    std::printf("%.2f\n", std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    return 0;
  }
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("settings-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string full = (dir / "calendar.conf").string();
  const std::string absent = (dir / "absent.conf").string();
  std::ofstream(full) << kEveryKey;

  const int rounds = 20000;
  const double fresh_full = FreshProcessMedian(argv[0], full, 201);
  const double fresh_absent = FreshProcessMedian(argv[0], absent, 201);
  const double read_full = MicrosecondsEach(rounds, [&] { ReadSiteSettings(full); });
  const double read_absent = MicrosecondsEach(rounds, [&] { ReadSiteSettings(absent); });
  const char* zones[] = {"Asia/Tokyo", "America/New_York"};
  int turn = 0;
  const double zone_change = MicrosecondsEach(rounds, [&] {
    UseTimeZone(std::string(zones[turn++ % 2]));
    CivilTimeAt(1706713200);
  });
  int holidays = 0;
  const double month_holidays = MicrosecondsEach(rounds, [&] {
    for (int day = 1; day <= 31; ++day) holidays += JapaneseHoliday(2019, 5, day).has_value();
  });
  // Two seconds ahead: the cache trusts the file's stamp at once.
  struct AheadClock : calendar::Clock {
    long long Now() const override { return calendar::SystemClock().Now() + 2; }
  } ahead;
  SettingsCache cache(full, ahead);
  cache.Current();
  const double cached = MicrosecondsEach(rounds, [&] { cache.Current(); });
  fs::remove_all(dir);

  std::printf("| what | µs |\n|---|---|\n");
  std::printf("| CGI: a fresh process's first request, file of every key (read, zone checked and set, "
              "one civil time); median of 201 | %.1f |\n",
              fresh_full);
  std::printf("| CGI: the same with no file | %.1f |\n", fresh_absent);
  std::printf("| reading the file of every key, warm | %.1f |\n", read_full);
  std::printf("| looking for an absent file, warm | %.1f |\n", read_absent);
  std::printf("| changing zone (reads its zone file) and one civil time | %.1f |\n", zone_change);
  std::printf("| FastCGI: an unchanged file (one stat) | %.2f |\n", cached);
  std::printf("| the holidays of a month's 31 days (May 2019, %d) | %.2f |\n", holidays / rounds, month_holidays);
  return 0;
}
