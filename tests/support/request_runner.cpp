/*
 * Puts the two ways of running the program behind the RequestRunner interface, and MakeRunner
 * picks one by mode. The CGI runner hands each request to RunCgi and returns its output and exit
 * status with an empty error stream. The FastCGI runner starts one FcgiProcess on its first Run,
 * keeps it for its own lifetime, and sends each request over a new connection, passing both of its
 * streams through.
 */
#include "support/request_runner.h"

#include "support/cgi_runner.h"
#include "support/fcgi_client.h"

std::string ModeName(RunMode mode) { return mode == RunMode::kCgi ? "Cgi" : "FastCgi"; }

namespace {

class CgiRequestRunner : public RequestRunner {
 public:
  explicit CgiRequestRunner(std::string program) : program_(std::move(program)) {}
  RunResult Run(const std::map<std::string, std::string>& env, const std::string& body) override {
    CgiResult r = RunCgi(program_, env, body);
    return {std::move(r.output), "", r.exit_status};
  }

 private:
  std::string program_;
};

class FcgiRequestRunner : public RequestRunner {
 public:
  explicit FcgiRequestRunner(std::string program) : program_(std::move(program)) {}
  RunResult Run(const std::map<std::string, std::string>& env, const std::string& body) override {
    // A process manager gives the program no CGI variables of its own.
    if (!process_) process_ = std::make_unique<FcgiProcess>(program_, std::map<std::string, std::string>{});
    FcgiResult r = process_->Request(env, body);
    return {std::move(r.output), std::move(r.error_output), r.exit_status};
  }

 private:
  std::string program_;
  // Stays null until the first Run. It is destroyed with the runner, and that destruction kills
  // the process.
  std::unique_ptr<FcgiProcess> process_;
};

}  // namespace

std::unique_ptr<RequestRunner> MakeRunner(RunMode mode, const std::string& program) {
  if (mode == RunMode::kCgi) return std::make_unique<CgiRequestRunner>(program);
  return std::make_unique<FcgiRequestRunner>(program);
}
