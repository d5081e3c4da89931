#include "gateway/cgi_driver.h"

#include <cstdlib>
#include <string>

#include "gateway/exchange.h"
#include "gateway/platform.h"

namespace calendar {

namespace {

// A page is held up to this many bytes and written at once; a longer answer
// (a long feed) is written as it passes the bound, so that it is never held
// whole. A pipe takes this much in one write.
constexpr size_t kHeldOutputBytes = 64 * 1024;

class CgiExchange : public Exchange {
 public:
  CgiExchange() { held_.reserve(kHeldOutputBytes); }
  ~CgiExchange() override { Flush(); }

  const char* Variable(const char* name) override { return std::getenv(name); }
  size_t Read(char* buffer, size_t max) override { return ReadSome(kInput, buffer, max); }
  void Write(std::string_view bytes) override {
    if (held_.size() + bytes.size() > kHeldOutputBytes) {
      Flush();
      if (bytes.size() > kHeldOutputBytes) {
        WriteAll(kOutput, bytes);
        return;
      }
    }
    held_.append(bytes);
  }
  // What is held never left: dropped, the error page replaces it. What was
  // written is taken back where standard output is a file.
  void Restart() override {
    held_.clear();
    RewindOutput(kOutput);
  }
  void CutHere() override {
    Flush();
    TruncateOutputHere(kOutput);
  }
  void Log(std::string_view line) override { WriteAll(kErrors, line); }

 private:
  void Flush() {
    WriteAll(kOutput, held_);
    held_.clear();
  }

  static constexpr int kInput = 0, kOutput = 1, kErrors = 2;
  std::string held_;
};

}  // namespace

int ServeCgiRequest(RequestHandler& handler) {
  CgiExchange exchange;
  return HandleRequest(exchange, handler);
}

}  // namespace calendar
