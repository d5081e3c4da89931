#include "gateway/entry.h"

#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gateway/cgi_driver.h"
#include "gateway/fastcgi_driver.h"
#include "version.h"

namespace calendar {

namespace {

// A FastCGI process manager passes a listening socket as standard input; a
// web server running CGI passes the request body (a pipe, a file, a
// connected socket) or nothing.
bool StartedByProcessManager() {
  int listening = 0;
  socklen_t size = sizeof listening;
  return getsockopt(0, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0;
}

}  // namespace

std::optional<int> AnswerShell(int argc, char** argv) {
  if (argc < 2 || std::getenv("GATEWAY_INTERFACE") || std::getenv("REQUEST_METHOD") || StartedByProcessManager())
    return std::nullopt;
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("calendar.cgi %s\n", kProgramVersion);
    return 0;
  }
  std::fprintf(stderr,
               "calendar.cgi %s\nUsage: calendar.cgi --version\n"
               "A web server runs the board as CGI or FastCGI; see calendar.cgi(8).\n",
               kProgramVersion);
  return 64;
}

int ServeRequests(RequestHandler& handler, std::optional<std::chrono::milliseconds> fastcgi_deadline) {
  if (StartedByProcessManager()) return ServeFastCgi(handler, fastcgi_deadline);
  return ServeCgiRequest(handler);
}

}  // namespace calendar
