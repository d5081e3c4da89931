// The settings file is taken up once per request: one stat of calendar.conf
// per request, as CGI and as FastCGI, on a kept connection and on a
// connection per request. Counted with strace, which traces the program as a
// web server or process manager starts it; without strace the test exits 77,
// which CTest reports as skipped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include "support/cgi_runner.h"
#include "support/fcgi_client.h"

namespace {

constexpr int kRequests = 10;

// strace's path from PATH; empty when it is not installed.
std::string StraceProgram() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/strace";
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// A board with a settings file, and a script beside its program that runs
// the program under strace, tracing the calls that name a file into trace.
class TracedBoard {
 public:
  TracedBoard() {
    std::ofstream(dir_.path() + "/calendar.conf") << "title = traced\n";
    // LeakSanitizer cannot run under ptrace: a sanitized program traced
    // would abort at its exit.
    std::ofstream(launcher()) << "#!/bin/sh\nASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" exec "
                              << StraceProgram() << " -o " << trace() << " -e trace=%file -- " << dir_.program()
                              << "\n";
    chmod(launcher().c_str(), 0755);
  }
  std::string launcher() const { return dir_.path() + "/traced.sh"; }
  std::string trace() const { return dir_.path() + "/trace"; }

  // The stat calls (of any kind) naming the settings file.
  int SettingsStats() const {
    static const std::regex kStat(R"(^(\d+ +)?(stat|lstat|stat64|lstat64|newfstatat|fstatat64|statx)\([^"]*"[^"]*/calendar\.conf")");
    std::ifstream in(trace());
    int count = 0;
    for (std::string line; std::getline(in, line);) count += std::regex_search(line, kStat);
    return count;
  }

 private:
  BoardDirectory dir_;
};

// A FastCGI responder of board under strace: the traced program is strace's
// child, killed when the test is done with it (a stop signal is not used:
// strace may hold it back). Killed, it leaves its trace written out.
class TracedResponder {
 public:
  explicit TracedResponder(const TracedBoard& board) : process_(board.launcher(), {}) {}
  ~TracedResponder() {
    const pid_t program = Program();
    if (program > 0) kill(program, SIGKILL);
  }
  FcgiProcess& process() { return process_; }

  void Stop() {
    const pid_t program = Program();
    ASSERT_GT(program, 0) << "the traced program is not found";
    kill(program, SIGKILL);
    process_.Stop(SIGKILL);
  }

 private:
  // strace's child now (not at its start, when strace is still setting up).
  pid_t Program() {
    if (!process_.running()) return 0;
    const std::string pid = std::to_string(process_.pid());
    std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
    pid_t child = 0;
    return children >> child ? child : 0;
  }

  FcgiProcess process_;
};

TEST(SettingsTakenUpOnce, OneStatPerCgiRequest) {
  TracedBoard board;
  EXPECT_EQ(RunCgi(board.launcher(), GetEnv("month=199807")).exit_status, 0);
  EXPECT_EQ(board.SettingsStats(), 1);
}

TEST(SettingsTakenUpOnce, OneStatPerFastCgiRequest) {
  for (const bool kept : {true, false}) {
    const char* const how = kept ? "a kept connection" : "a connection per request";
    TracedBoard board;
    TracedResponder responder(board);
    const auto month_pages = [&](const std::function<FcgiResult(uint16_t)>& request) {
      for (int i = 0; i < kRequests; ++i) {
        const FcgiResult page = request(static_cast<uint16_t>(i + 1));
        ASSERT_EQ(page.exit_status, 0) << how << ": " << page.error_output;
      }
    };
    if (kept) {
      FcgiConnection connection = responder.process().Connect();
      month_pages([&](uint16_t id) {
        return connection.Request(GetEnv("month=199807"), "", {.request_id = id, .keep_connection = true});
      });
    } else {
      month_pages([&](uint16_t) { return responder.process().Request(GetEnv("month=199807")); });
    }
    responder.Stop();
    EXPECT_EQ(board.SettingsStats(), kRequests) << how;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (StraceProgram().empty()) {
    std::puts("strace is not installed: skipped");
    return 77;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
