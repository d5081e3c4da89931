// A whole request in process: environment and body in, response out, through
// RunRequest and the board with its SQLite store. The input is five lines
// (REQUEST_METHOD, CONTENT_TYPE, CONTENT_LENGTH, QUERY_STRING, SCRIPT_NAME; a
// missing line leaves its variable unset) followed by the body.
//
// Standard input and output are memory files put on fds 0 and 1 for each run,
// so the program reads and writes exactly as it does as a CGI process; with
// output in a file, the error page also rewinds and truncates it. The store
// is "calendar.mdb" beside the fuzzer's executable: run a copy of the fuzzer
// in a scratch directory (run.sh does).
//
// Every response must be one well-formed CGI response: a 200 page from exit
// status 0 with nothing on standard error, or the error page alone from exit
// status 1, with a status the request can earn (400, 403, 405 or 413) and
// one line on standard error naming that status. A 500 means the store
// failed on input it should take, which is a finding too.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gateway/entry.h"
#include "response_header.h"

namespace {

constexpr const char* kVariables[] = {
    "HTTP_ACCEPT",  "AUTH_TYPE",       "CONTENT_LENGTH", "CONTENT_TYPE", "HTTP_COOKIE",     "GATEWAY_INTERFACE",
    "PATH_INFO",    "PATH_TRANSLATED", "QUERY_STRING",   "HTTP_REFERER", "REMOTE_ADDR",     "REMOTE_HOST",
    "REMOTE_IDENT", "REMOTE_USER",     "REQUEST_METHOD", "SCRIPT_NAME",  "SERVER_SOFTWARE", "SERVER_NAME",
    "SERVER_PORT",  "SERVER_PROTOCOL", "HTTP_USER_AGENT", "HTTP_HOST",         "HTTP_ORIGIN",
    "HTTP_SEC_FETCH_SITE"};
constexpr const char* kInputLines[] = {"REQUEST_METHOD", "CONTENT_TYPE", "CONTENT_LENGTH", "QUERY_STRING",
                                       "SCRIPT_NAME"};

const char* const kRefusals[] = {"400 Bad Request", "403 Forbidden", "405 Method Not Allowed",
                                  "413 Content Too Large"};
const std::string kPageTail = "</BODY></HTML>\r\n";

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

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

void CheckResponse(const std::string& out, const std::string& log, int exit_status) {
  if (exit_status != 0 && exit_status != 1) std::abort();
  std::string status = "200 OK";
  for (const char* refusal : kRefusals) {
    if (exit_status == 1 && StartsWith(out, ResponseHeader(refusal))) status = refusal;
  }
  if (!StartsWith(out, ResponseHeader(status) + "<HTML><HEAD><TITLE>")) std::abort();
  if (out.size() < kPageTail.size() || out.compare(out.size() - kPageTail.size(), kPageTail.size(), kPageTail) != 0) {
    std::abort();
  }
  // The error page replaces whatever was written before it: one page head,
  // which nothing the page quotes (escaped) can imitate.
  if (exit_status == 1 && out.find("<HTML><HEAD><TITLE>") != out.rfind("<HTML><HEAD><TITLE>")) std::abort();
  // One log line for an error page, none for a page.
  if (exit_status == 0 ? !log.empty()
                       : log.find(": " + status + ": ") == std::string::npos || log.find('\n') != log.size() - 1) {
    std::abort();
  }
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
  const int exit_status = RunRequest();
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  CheckResponse(Contents(out), Contents(err), exit_status);
  for (int fd : {in, out, err, saved_in, saved_out, saved_err}) close(fd);
  return 0;
}
