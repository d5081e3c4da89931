// What the feeds, their 304 answers and calendar-admin's history, export,
// import and copy cost as the store grows: a store of DAYS days, each with an entry of about 100
// Japanese characters and three earlier versions, the last day 30 days
// ahead (or as near as year 1 allows). Each request is spawned as a web
// server spawns a CGI program (the admin tool as a shell runs it); the
// median time and CPU time (the child's user and system time, which the
// machine's load moves less) over ROUNDS, and the peak resident memory
// (through rss_probe).
// The month page is the yardstick: it costs the same at every size.
// With "earlier", the store lacks the history's index on (changed_at, id),
// as an earlier board made it: for measuring such a board's programs.
// SCALE_BENCH_STORE=FILE keeps the store in FILE and uses it again.
// SCALE_BENCH_ONLY=TEXT times only the requests whose name holds TEXT, and
// the month page.
//   scale_bench DAYS CALENDAR_CGI CALENDAR_ADMIN [ROUNDS [earlier]]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "store/sqlite_handle.h"
#include "store/sqlite_store.h"

using namespace calendar;

namespace {

std::string Digits(long long n, int width) {
  std::string s = std::to_string(n);
  return std::string(s.size() < static_cast<size_t>(width) ? width - s.size() : 0, '0') + s;
}

// The day key of days after 1970-01-01 (glibc's calendar reaches back to year 1).
std::string KeyOfDay(long long days) {
  const time_t t = static_cast<time_t>(days * 86400);
  struct tm parts {};
  gmtime_r(&t, &parts);
  return Digits(parts.tm_year + 1900LL, 4) + Digits(parts.tm_mon + 1, 2) + Digits(parts.tm_mday, 2) + ".dat";
}

// About 100 characters: five runs of twenty, the day's number among them.
std::string EntryOf(long long day, int version) {
  std::string text = "第" + std::to_string(day) + "回の版" + std::to_string(version) + "：";
  for (int i = 0; i < 5; ++i) text += "町内会の定例会は公民館二階の会議室で午後七時から。";
  return text;
}

// The store, written straight through SQLite in one transaction: the
// board's schema, then the days and their versions.
void Seed(const std::string& path, long long first_day, long long days, bool earlier) {
  SqliteDatabase db(path, "scale_bench");
  CreateSqliteSchema(db);
  SqliteTransaction transaction(db);
  SqliteStatement row(db, "INSERT INTO Calendar (\"Date\", caldata) VALUES (?1, ?2)");
  SqliteStatement version(db,
                          "INSERT INTO CalendarHistory (\"Date\", caldata, changed_at, address, user) "
                          "VALUES (?1, ?2, ?3, ?4, '')");
  for (long long i = 0; i < days; ++i) {
    const std::string key = KeyOfDay(first_day + i);
    for (int v = 0; v < 3; ++v) {
      version.BindText(1, key);
      version.BindText(2, EntryOf(first_day + i, v));
      version.BindInt64(3, 1000000000LL + i * 180 + v * 60);
      version.BindText(4, "192.0.2." + std::to_string(v + 1));
      version.Step();
      version.Reset();
    }
    row.BindText(1, key);
    row.BindText(2, EntryOf(first_day + i, 3));
    row.Step();
    row.Reset();
  }
  transaction.Commit();
  if (earlier) db.Execute("DROP INDEX CalendarHistoryChanged");
}

struct Request {
  std::string name, program;
  std::vector<std::string> args;
  std::vector<std::string> env;
  bool once = false;  // too long to repeat: timed in the first round only
  std::vector<std::string> made = {};  // files it makes, removed before each run
  std::vector<double> millis = {};
  std::vector<double> cpu_millis = {};
  long max_rss = 0;
  size_t bytes = 0;
};

void RemoveMade(const Request& request) {
  for (const std::string& file : request.made) std::filesystem::remove(file);
}

long PeakRssKib(const Request& request, const std::string& result) {
  RemoveMade(request);
  return ProbedPeakRssKib(RSS_PROBE_PATH, request.program, request.args, request.env, result, 1);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::vector<std::string> CgiEnv(const std::string& query, const std::string& if_none_match = "") {
  std::vector<std::string> env{"REQUEST_METHOD=GET", "QUERY_STRING=" + query, "SCRIPT_NAME=/cgi-bin/calendar.cgi",
                               "SERVER_NAME=bench.example", "SERVER_PORT=80", "GATEWAY_INTERFACE=CGI/1.1", "TZ=UTC0"};
  if (!if_none_match.empty()) env.push_back("HTTP_IF_NONE_MATCH=" + if_none_match);
  return env;
}

std::string ETagOf(const std::string& program, const std::string& query) {
  const std::string answer = RunChild(program, {}, CgiEnv(query), "").output;
  const size_t at = answer.find("ETag: ");
  if (at == std::string::npos) throw std::runtime_error(query + ": no ETag");
  return answer.substr(at + 6, answer.find('\r', at + 6) - at - 6);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: scale_bench DAYS CALENDAR_CGI CALENDAR_ADMIN [ROUNDS [earlier]]\n");
    return 2;
  }
  const long long days = std::max(1LL, std::atoll(argv[1]));
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("scale-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string cgi = (dir / "calendar.cgi").string();
  // SCALE_BENCH_STORE keeps the store there, to be used again by the next
  // run with as many days (a million take minutes to write).
  const char* kept = std::getenv("SCALE_BENCH_STORE");
  const std::string database = kept ? fs::absolute(kept).string() : (dir / "calendar.mdb").string();
  try {
    fs::copy_file(argv[2], cgi);
    std::ofstream(dir / "calendar.conf") << "feeds = on\n" << "database = " << database << "\n";
    const long long today = static_cast<long long>(std::time(nullptr)) / 86400;
    const long long first_day = std::max(-719162LL, today + 30 - days + 1);  // 0001-01-01 at the earliest
    if (!kept || !fs::exists(database)) Seed(database, first_day, days, argc > 5 && std::string(argv[5]) == "earlier");
    const std::string last_key = KeyOfDay(first_day + days - 1);
    const std::string middle_day = KeyOfDay(first_day + days / 2).substr(0, 8);
    const std::vector<std::string> admin_env{"TZ=UTC0", "LANG=C.UTF-8"};
    const std::string exported = (dir / "export.jsonl").string();
    const std::string imported = (dir / "imported.mdb").string();
    const std::string copied = (dir / "copied.mdb").string();
    std::vector<Request> requests = {
        {"month page", cgi, {}, CgiEnv("month=" + last_key.substr(0, 6))},
        {"Atom feed", cgi, {}, CgiEnv("feed=atom")},
        {"iCalendar feed", cgi, {}, CgiEnv("feed=ics")},
        {"Atom feed, unchanged (304)", cgi, {}, CgiEnv("feed=atom", ETagOf(cgi, "feed=atom"))},
        {"iCalendar feed, unchanged (304)", cgi, {}, CgiEnv("feed=ics", ETagOf(cgi, "feed=ics"))},
        {"calendar-admin history DAY", argv[3], {"--database", database, "history", middle_day}, admin_env},
        {"calendar-admin history", argv[3], {"--database", database, "history"}, admin_env, true},
        {"calendar-admin export", argv[3], {"--database", database, "export", exported}, admin_env, true, {exported}},
        {"calendar-admin import", argv[3], {"--database", imported, "import", exported}, admin_env, true, {imported}},
        {"calendar-admin copy --to (SQLite)", argv[3], {"--database", database, "copy", "--to", copied}, admin_env,
         true, {copied}},
    };
    if (const char* only = std::getenv("SCALE_BENCH_ONLY")) {
      std::erase_if(requests, [only](const Request& request) {
        return request.name != "month page" && request.name.find(only) == std::string::npos;
      });
    }
    for (int round = 0; round < rounds; ++round) {
      for (Request& request : requests) {
        if (request.once && round > 0) continue;
        RemoveMade(request);
        const ChildRun run = RunChild(request.program, request.args, request.env, "");
        if (run.exit_status != 0) throw std::runtime_error(request.name + " failed: " + run.output.substr(0, 200));
        request.millis.push_back(static_cast<double>(run.nanoseconds) / 1e6);
        request.cpu_millis.push_back(static_cast<double>(run.cpu_nanoseconds) / 1e6);
        request.bytes = run.output.size();
      }
    }
    for (Request& request : requests) request.max_rss = PeakRssKib(request, (dir / "rss").string());
    std::printf("%lld days (%s to %s), %lld versions, %lld MB, %d rounds\n\n", days, KeyOfDay(first_day).c_str(),
                last_key.c_str(), days * 3, static_cast<long long>(fs::file_size(database) >> 20), rounds);
    std::printf("| request | median ms | median CPU ms | peak RSS KiB | bytes |\n|---|---:|---:|---:|---:|\n");
    for (const Request& request : requests) {
      std::printf("| %s | %.2f | %.2f | %ld | %zu |\n", request.name.c_str(), Median(request.millis),
                  Median(request.cpu_millis), request.max_rss, request.bytes);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "scale_bench: %s\n", error.what());
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
