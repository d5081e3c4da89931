// One seam for the end-to-end tables: a runner sends a request (CGI
// variables and a body) to calendar.cgi in one of its two modes and returns
// what came back, so that one table of cases runs in both modes:
//
//   class MonthPage : public ::testing::TestWithParam<RunMode> {};
//   TEST_P(MonthPage, ...) {
//     auto runner = MakeRunner(GetParam(), dir.program());
//     RunResult r = runner->Run(GetEnv("month=199807"));
//   }
//   INSTANTIATE_TEST_SUITE_P(Modes, MonthPage, ::testing::Values(RunMode::kCgi, RunMode::kFastCgi),
//                            [](const auto& info) { return ModeName(info.param); });
#pragma once

#include <map>
#include <memory>
#include <string>

enum class RunMode { kCgi, kFastCgi };

// "Cgi" or "FastCgi", for test names.
std::string ModeName(RunMode mode);

// What one request produced; the shape of CgiResult plus the error stream.
struct RunResult {
  std::string output;        // standard output, or the FCGI_STDOUT stream
  std::string error_output;  // the FCGI_STDERR stream; the CGI runner leaves
                             // standard error to the test's own
  int exit_status = -1;      // exit code, or the application status of FCGI_END_REQUEST
};

class RequestRunner {
 public:
  virtual ~RequestRunner() = default;
  // One request with exactly env as its CGI variables and body as its input.
  // Throws std::runtime_error when the program cannot be reached.
  virtual RunResult Run(const std::map<std::string, std::string>& env, const std::string& body = "") = 0;
};

// A runner for program. In CGI mode every Run starts a process. In FastCGI
// mode the first Run starts one process, as a process manager would, and
// every Run is a new connection to it; the process lives as long as the
// runner, so the cases of one test also check that nothing of one request
// reaches the next.
std::unique_ptr<RequestRunner> MakeRunner(RunMode mode, const std::string& program);
