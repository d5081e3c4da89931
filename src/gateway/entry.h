// The process entry: one program, two modes.
#pragma once

#include <chrono>

#include "gateway/request_path.h"
#include "site_settings.h"

namespace calendar {

// Serves requests with handler. Started by a web server as CGI, handles the
// one request of the process (ServeCgiRequest), keeping the signal handling
// it was started with; started by a FastCGI process manager (standard input
// a listening socket), answers requests until told to stop (ServeFastCgi,
// with fastcgi_deadline on each request's reading and writing). Returns the
// process exit status.
int ServeRequests(RequestHandler& handler,
                  std::chrono::milliseconds fastcgi_deadline = std::chrono::seconds(kFastCgiTimeoutSeconds));

}  // namespace calendar
