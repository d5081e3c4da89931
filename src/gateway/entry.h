// The process entry: one program, two modes.
#pragma once

#include <chrono>
#include <optional>

#include "gateway/request_path.h"

namespace calendar {

// Serves requests with handler. Started by a web server as CGI, handles the
// one request of the process (ServeCgiRequest), keeping the signal handling
// it was started with; started by a FastCGI process manager (standard input
// a listening socket), answers requests until told to stop (ServeFastCgi,
// with fastcgi_deadline, else the handler's FastCgiDeadline, on each
// request's reading and writing). Returns the process exit status.
int ServeRequests(RequestHandler& handler,
                  std::optional<std::chrono::milliseconds> fastcgi_deadline = std::nullopt);

}  // namespace calendar
