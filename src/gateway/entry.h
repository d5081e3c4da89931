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
// with fastcgi_deadline, else each request's own, on each request's reading
// and writing). Returns the process exit status.
int ServeRequests(RequestHandler& handler,
                  std::optional<std::chrono::milliseconds> fastcgi_deadline = std::nullopt);

// The program run from a shell with arguments: no CGI variables in the
// environment (a web server may pass a query's words as arguments, but with
// REQUEST_METHOD and GATEWAY_INTERFACE set) and no listening socket as
// standard input. "--version" prints "calendar.cgi VERSION" on standard
// output (exit status 0); anything else that and a usage line on standard
// error (64). Returns nullopt, having written nothing, for a web server's start.
std::optional<int> AnswerShell(int argc, char** argv);

}  // namespace calendar
