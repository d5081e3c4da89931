#include "gateway/cgi_driver.h"

#include <cstdlib>
#include <string>

#include "gateway/platform.h"

namespace calendar {

namespace {

class CgiExchange : public Exchange {
 public:
  const char* Variable(const char* name) override { return std::getenv(name); }
  size_t Read(char* buffer, size_t max) override { return ReadSome(kInput, buffer, max); }
  void Write(std::string_view bytes) override { WriteAll(kOutput, bytes); }
  void Restart() override { RewindOutput(kOutput); }
  void CutHere() override { TruncateOutputHere(kOutput); }
  void Log(std::string_view line) override { WriteAll(kErrors, line); }

 private:
  static constexpr int kInput = 0, kOutput = 1, kErrors = 2;
};

}  // namespace

int ServeCgiRequest(RequestHandler& handler) {
  CgiExchange exchange;
  return HandleRequest(exchange, handler);
}

}  // namespace calendar
