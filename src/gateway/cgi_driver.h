// The CGI driver: the process is the request.
#pragma once

#include "gateway/request_path.h"

namespace calendar {

// Handles the one request of a CGI process: its variables from the
// environment, its body from standard input, its response to standard output
// (held and written at the end, or in parts once it passes a bound, so that a
// long answer is never held whole; the error page drops what is still held,
// and a file is rewound for it), its log line to standard error. Returns the process exit status (HandleRequest).
int ServeCgiRequest(RequestHandler& handler);

}  // namespace calendar
