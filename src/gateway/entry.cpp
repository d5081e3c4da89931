#include "gateway/entry.h"

#include <sys/socket.h>

#include "gateway/cgi_driver.h"
#include "gateway/fastcgi_driver.h"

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

int ServeRequests(RequestHandler& handler, std::optional<std::chrono::milliseconds> fastcgi_deadline) {
  if (StartedByProcessManager()) return ServeFastCgi(handler, fastcgi_deadline);
  return ServeCgiRequest(handler);
}

}  // namespace calendar
