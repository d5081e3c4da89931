// The feeds of a board with 10,000 entries against its month page, in the
// same rounds: each request spawned as a web server spawns a CGI program;
// the median time and the peak resident memory of each. With a second
// program (a build without the feeds, say; "-" for none), its month page on
// the same board joins the rounds, for what the feeds add to a page that does
// not use them. With a PostgreSQL connection string (of an empty database,
// and a PostgreSQL build), the board is there instead of in an SQLite file.
//   feed_bench CALENDAR_CGI [BASELINE_CGI|-] [ROUNDS] [DATABASE_URL]
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "store/store_location.h"

using namespace calendar;

namespace {

constexpr int kEntries = 10000;

std::string Digits(int n, int width) {
  std::string s = std::to_string(n);
  return std::string(s.size() < static_cast<size_t>(width) ? width - s.size() : 0, '0') + s;
}

// The day key and the month key days after 1970-01-01.
std::string KeyOfDay(long long days, bool month_only = false) {
  const time_t t = static_cast<time_t>(days * 86400);
  struct tm parts {};
  gmtime_r(&t, &parts);
  std::string key = Digits(parts.tm_year + 1900, 4) + Digits(parts.tm_mon + 1, 2);
  return month_only ? key : key + Digits(parts.tm_mday, 2) + ".dat";
}

// An entry of about 150 bytes with a little markup, a reference and CR LF.
std::string EntryOf(long long day) {
  return "<b>定例会議</b>（第二会議室）" + std::to_string(day) +
         "\r\n議題は来月の行事と当番の確認です。<br>持ち物：資料一式 &amp; 筆記用具 &#128512;";
}

void Seed(const std::string& location, long long first_day) {
  std::unique_ptr<CalendarStore> store = OpenStore(StoreLocation::Of(location), "feed_bench");
  std::vector<DayRow> rows;
  std::vector<Version> versions;
  for (int i = 0; i < kEntries; ++i) {
    const Text key = FromUtf8(KeyOfDay(first_day + i));
    rows.push_back({KeyOfDay(first_day + i), EntryOf(first_day + i)});
    versions.push_back({0, key, std::nullopt, {1700000000LL + i * 60, FromUtf8("192.0.2.1"), Text()}});
  }
  std::reverse(versions.begin(), versions.end());  // newest first
  store->WriteRows(rows, WriteRule::kIntoEmpty);
  store->AddVersions(versions);
}

struct Page {
  std::string name, program, query;
  std::string if_none_match = {};
  std::vector<double> micros = {};
  long max_rss = 0;
  size_t bytes = 0;
};

// The child's peak resident memory, through the probe (a child spawned from
// this process would begin at this process's peak, which seeding raised).
long PeakRssKib(const std::string& program, const std::vector<std::string>& env, const std::string& result) {
  return ProbedPeakRssKib(RSS_PROBE_PATH, program, {}, env, result);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: feed_bench CALENDAR_CGI [BASELINE_CGI] [ROUNDS]\n");
    return 2;
  }
  const std::string baseline = argc > 2 && std::string(argv[2]) != "-" ? argv[2] : "";
  const int rounds = argc > 3 ? std::max(5, std::atoi(argv[3])) : 31;
  const std::string database_url = argc > 4 ? argv[4] : "";
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("feed-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(argv[1], dir / "calendar.cgi");
  if (!baseline.empty()) fs::copy_file(baseline, dir / "baseline.cgi");
  // Every entry in the feed's window: the worst case.
  std::ofstream(dir / "calendar.conf") << "feeds = on\nfeed_days_back = 10000\n";
  const long long today = static_cast<long long>(std::time(nullptr)) / 86400;
  Seed(database_url.empty() ? (dir / "calendar.mdb").string() : database_url, today - kEntries / 2);

  const std::string month = "month=" + KeyOfDay(today, true);
  std::vector<Page> pages = {{"month page", (dir / "calendar.cgi").string(), month},
                             {"iCalendar feed", (dir / "calendar.cgi").string(), "feed=ics"},
                             {"Atom feed (50 changes)", (dir / "calendar.cgi").string(), "feed=atom"}};
  pages.push_back({"iCalendar feed, unchanged (304)", (dir / "calendar.cgi").string(), "feed=ics"});
  if (!baseline.empty()) pages.push_back({"month page, baseline build", (dir / "baseline.cgi").string(), month});
  auto env = [&database_url](const Page& page) {
    std::vector<std::string> variables{"REQUEST_METHOD=GET", "QUERY_STRING=" + page.query,
                                       "SCRIPT_NAME=/cgi-bin/calendar.cgi", "SERVER_NAME=bench.example",
                                       "SERVER_PORT=80", "GATEWAY_INTERFACE=CGI/1.1", "TZ=UTC0"};
    if (!page.if_none_match.empty()) variables.push_back("HTTP_IF_NONE_MATCH=" + page.if_none_match);
    if (!database_url.empty()) variables.push_back("CALENDAR_DATABASE_URL=" + database_url);
    return variables;
  };
  {
    const std::string feed = RunChild(pages[1].program, {}, env(pages[1]), "").output;
    const size_t at = feed.find("ETag: ") + 6;
    pages[3].if_none_match = feed.substr(at, feed.find('\r', at) - at);
  }
  for (int round = 0; round < rounds; ++round) {
    for (Page& page : pages) {
      const ChildRun run = RunChild(page.program, {}, env(page), "");
      if (run.exit_status != 0 || run.output.find(page.if_none_match.empty() ? "200 OK" : "304 Not Modified") != 8)
        throw std::runtime_error(page.name + " failed: " + run.output.substr(0, 200));
      page.micros.push_back(static_cast<double>(run.nanoseconds) / 1000.0);
      page.bytes = run.output.size();
    }
  }
  for (Page& page : pages)
    for (int i = 0; i < 3; ++i)
      page.max_rss = std::max(page.max_rss, PeakRssKib(page.program, env(page), (dir / "rss").string()));
  std::printf("%d entries, %d rounds\n\n| request | median µs | × month page | peak RSS KiB | bytes |\n|---|---|---|---|---|\n",
              kEntries, rounds);
  const double month_us = Median(pages[0].micros);
  for (const Page& page : pages) {
    std::printf("| %s | %.0f | %.2f | %ld | %zu |\n", page.name.c_str(), Median(page.micros),
                Median(page.micros) / month_us, page.max_rss, page.bytes);
  }
  fs::remove_all(dir);
  return 0;
}
