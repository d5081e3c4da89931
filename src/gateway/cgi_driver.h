// The CGI driver: the process is the request.
#pragma once

#include "gateway/request_path.h"

namespace calendar {

// Handles the one request of a CGI process: its variables from the
// environment, its body from standard input, its response to standard output
// (one write per line; a file is rewound for the error page), its log line to
// standard error. Returns the process exit status (HandleRequest).
int ServeCgiRequest(RequestHandler& handler);

}  // namespace calendar
