// The FastCGI driver: one process answers request after request, each
// through the same request path as a CGI process.
#pragma once

#include <chrono>
#include <optional>

#include "gateway/request_path.h"

namespace calendar {

// Answers FastCGI requests on the listening socket a process manager passed
// as standard input, one connection at a time (fastcgi_connection.h), from
// the peers FCGI_WEB_SERVER_ADDRS allows (fastcgi_peer.h), until SIGTERM or
// SIGINT: the request in progress is finished first, then it returns 0.
// deadline (else each request's own, as its handler takes it up; before the
// first, the handler's FastCgiDeadline) bounds the reading of each request
// and the writing of its answer. Returns
// 1, with a line on standard error, when the listening socket fails.
int ServeFastCgi(RequestHandler& handler, std::optional<std::chrono::milliseconds> deadline = std::nullopt);

}  // namespace calendar
