// A whole request in process: environment and body in, response out, through
// the CGI driver and the board with its SQLite store. The input is five lines
// (REQUEST_METHOD, CONTENT_TYPE, CONTENT_LENGTH, QUERY_STRING, SCRIPT_NAME; a
// missing line leaves its variable unset) followed by the body.
//
// Standard input and output are memory files put on fds 0 and 1 for each run,
// so the program reads and writes exactly as it does as a CGI process; with
// output in a file, the error page also rewinds and truncates it. The store
// is "calendar.mdb" beside the fuzzer's executable: run a copy of the fuzzer
// in a scratch directory (run.sh does).
//
// Every response must be one well-formed CGI response, its log line on
// standard error, as response_check.h checks.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "board/board.h"
#include "base/clock.h"
#include "gateway/cgi_driver.h"
#include "response_check.h"

using namespace calendar;

namespace {

constexpr const char* kVariables[] = {"CONTENT_LENGTH", "CONTENT_TYPE", "QUERY_STRING", "REMOTE_ADDR",
                                     "REMOTE_USER",    "REQUEST_METHOD", "SCRIPT_NAME", "SERVER_PORT",
                                     "HTTP_HOST",      "HTTP_ORIGIN",    "HTTP_SEC_FETCH_SITE"};
constexpr const char* kInputLines[] = {"REQUEST_METHOD", "CONTENT_TYPE", "CONTENT_LENGTH", "QUERY_STRING",
                                       "SCRIPT_NAME"};

int MemoryFile(std::string_view bytes) {
  int fd = memfd_create("fuzz", 0);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string Contents(int fd) {
  std::string out(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
  if (pread(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const char* name : kVariables) unsetenv(name);
  for (const char* name : kInputLines) {
    size_t end = input.find('\n');
    if (end == std::string_view::npos) break;
    setenv(name, std::string(input.substr(0, end)).c_str(), 1);
    input.remove_prefix(end + 1);
  }

  const int saved_in = dup(0), saved_out = dup(1), saved_err = dup(2);
  const int in = MemoryFile(input), out = MemoryFile(""), err = MemoryFile("");
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  static SystemClock clock;
  static Board board(clock);
  const int exit_status = ServeCgiRequest(board);
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  CheckResponse(Contents(out), Contents(err), exit_status);
  for (int fd : {in, out, err, saved_in, saved_out, saved_err}) close(fd);
  return 0;
}
