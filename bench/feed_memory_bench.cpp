// The largest iCalendar feed a board can be made to send, and what one
// request for it costs as CGI and as FastCGI: peak resident memory, time and
// bytes. Every day of the default window (a year back, a year ahead) holds
// the longest entry a save stores (65,535 characters of three UTF-8 bytes
// each, SUMMARY and DESCRIPTION both), and EXTRA_DAYS more days past the
// window hold it too, so that a build without the window reads them.
//   feed_memory_bench CALENDAR_CGI [OTHER_CGI...] [--extra-days N]
// Each program is copied beside the same database in turn.
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "gateway/fastcgi_record.h"
#include "store/store_location.h"

using namespace calendar;
namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr long long kWindowDays = 365;

std::string KeyOfDay(long long days) {
  const time_t t = static_cast<time_t>(days * 86400);
  struct tm parts {};
  gmtime_r(&t, &parts);
  char key[16];
  std::strftime(key, sizeof key, "%Y%m%d.dat", &parts);
  return key;
}

// Days from today - kWindowDays to today + kWindowDays + extra_days, each
// with the longest entry; one version dates the board.
void Seed(const std::string& path, long long today, long long extra_days) {
  std::unique_ptr<CalendarStore> store = OpenStore(StoreLocation::Of(path), "feed_memory_bench");
  const std::string entry = ToUtf8(Text(65535, U'\u3042'));  // あ
  long long day = today - kWindowDays;
  const long long last = today + kWindowDays + extra_days;
  store->WriteRowsFrom(
      [&]() -> std::optional<DayRow> {
        if (day > last) return std::nullopt;
        return DayRow{KeyOfDay(day++), entry};
      },
      WriteRule::kIntoEmpty);
  store->AddVersions({{0, FromUtf8(KeyOfDay(today)), std::nullopt, {1700000000LL, FromUtf8("192.0.2.1"), Text()}}});
}

std::vector<std::string> RequestVariables() {
  return {"REQUEST_METHOD=GET",     "QUERY_STRING=feed=ics", "SCRIPT_NAME=/cgi-bin/calendar.cgi",
          "SERVER_NAME=bench.example", "SERVER_PORT=80",     "GATEWAY_INTERFACE=CGI/1.1"};
}

double Seconds(int64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1e9; }

int64_t Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Figures {
  long peak_kib = 0;
  double seconds = 0;
  size_t bytes = 0;
};

// As CGI, through the probe (a tiny parent, so that the peak is the program's).
Figures AsCgi(const std::string& program, const fs::path& dir) {
  std::vector<std::string> env = RequestVariables();
  env.push_back("TZ=UTC0");
  const ChildRun run = RunChild(RSS_PROBE_PATH, {(dir / "rss").string(), program}, env, "");
  if (run.exit_status != 0 || run.output.rfind("Status: 200 OK", 0) != 0)
    throw std::runtime_error(program + " as CGI failed: " + run.output.substr(0, 200));
  Figures f;
  std::ifstream(dir / "rss") >> f.peak_kib;
  f.seconds = Seconds(run.nanoseconds);
  f.bytes = run.output.size();
  return f;
}

long StatusKib(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(std::string(field) + ":", 0) == 0) return std::stol(line.substr(std::strlen(field) + 1));
  return -1;
}

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// One request on a connection of its own; returns the bytes of its stdout.
size_t FastCgiRequest(const std::string& socket_path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  Check(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "connect");
  std::string records, pairs;
  fastcgi::AppendRecord(records, fastcgi::kBeginRequest, 1, std::string("\0\1\0\0\0\0\0\0", 8));
  for (const std::string& v : RequestVariables()) {
    const size_t eq = v.find('=');
    fastcgi::AppendPair(pairs, v.substr(0, eq), v.substr(eq + 1));
  }
  fastcgi::AppendRecord(records, fastcgi::kParams, 1, pairs);
  fastcgi::AppendRecord(records, fastcgi::kParams, 1, {});
  fastcgi::AppendRecord(records, fastcgi::kStdin, 1, {});
  Check(send(fd, records.data(), records.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(records.size()), "send");
  std::string input;
  size_t stdout_bytes = 0;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    Check(n > 0, "the responder hung up before the request's end");
    input.append(buffer.data(), static_cast<size_t>(n));
    size_t at = 0;
    while (input.size() - at >= fastcgi::kHeaderSize) {
      const fastcgi::Header h = fastcgi::DecodeHeader(input.data() + at);
      const size_t whole = fastcgi::kHeaderSize + h.content_length + h.padding_length;
      if (input.size() - at < whole) break;
      if (h.type == fastcgi::kStdout) stdout_bytes += h.content_length;
      if (h.type == fastcgi::kEndRequest) {
        close(fd);
        return stdout_bytes;
      }
      at += whole;
    }
    input.erase(0, at);
  }
}

// As FastCGI: the program on a listening socket as a process manager starts
// it; its peak after the one request.
Figures AsFastCgi(const std::string& program, const fs::path& dir) {
  const std::string socket_path = (dir / "socket").string();
  fs::remove(socket_path);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  Check(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener, 4) == 0,
        "listen");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, listener, 0);
  std::string tz = "TZ=UTC0";
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  char* envp[] = {tz.data(), nullptr};
  pid_t pid;
  Check(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp) == 0, "spawn");
  posix_spawn_file_actions_destroy(&actions);
  close(listener);
  const int64_t start = Now();
  Figures f;
  f.bytes = FastCgiRequest(socket_path);
  f.seconds = Seconds(Now() - start);
  f.peak_kib = StatusKib(pid, "VmHWM");
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> programs;
  long long extra_days = 100;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--extra-days" && i + 1 < argc) extra_days = std::atoll(argv[++i]);
    else programs.push_back(argv[i]);
  }
  if (programs.empty()) {
    std::fprintf(stderr, "usage: feed_memory_bench CALENDAR_CGI [OTHER_CGI...] [--extra-days N]\n");
    return 2;
  }
  const fs::path dir = fs::temp_directory_path() / ("feed-memory-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "calendar.conf") << "feeds = on\n";
  const long long today = static_cast<long long>(std::time(nullptr)) / 86400;
  Seed((dir / "calendar.mdb").string(), today, extra_days);
  std::printf("%lld days of 65,535 characters (%lld past the window), database %lld MiB\n\n",
              2 * kWindowDays + 1 + extra_days, extra_days,
              static_cast<long long>(fs::file_size(dir / "calendar.mdb") >> 20));
  std::printf("| program | mode | peak RSS KiB | s | feed bytes |\n|---|---|---:|---:|---:|\n");
  for (const std::string& program : programs) {
    const std::string copy = (dir / "calendar.cgi").string();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    const Figures cgi = AsCgi(copy, dir);
    std::printf("| %s | CGI | %ld | %.1f | %zu |\n", program.c_str(), cgi.peak_kib, cgi.seconds, cgi.bytes);
    const Figures fastcgi = AsFastCgi(copy, dir);
    std::printf("| %s | FastCGI | %ld | %.1f | %zu |\n", program.c_str(), fastcgi.peak_kib, fastcgi.seconds,
                fastcgi.bytes);
    std::fflush(stdout);
  }
  fs::remove_all(dir);
  return 0;
}
