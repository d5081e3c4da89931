// The FastCGI driver: one process answers request after request, each
// through the same request path as a CGI process.
#pragma once

#include "gateway/request_path.h"

// Answers FastCGI requests on the listening socket a process manager passed
// as standard input, until SIGTERM or SIGINT: the request in progress is
// finished first, then it returns 0. Each response is collected and sent in
// one go, with the error page's log line on the request's error stream. A
// malformed record or a peer that hangs up ends that request only. Returns 1,
// with a line on standard error, when the listening socket fails.
int ServeFastCgi(RequestHandler& handler);

// Answers every request waiting on listen_fd (a listening socket, made
// non-blocking here) and returns how many there were. For tests and fuzzing,
// which connect, send and then ask.
int ServeWaitingFastCgiRequests(int listen_fd, RequestHandler& handler);
