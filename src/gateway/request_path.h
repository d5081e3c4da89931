// The request path both drivers share: one request from what its driver
// hands over to a complete response.
#pragma once

#include <chrono>
#include <cstdint>

#include "gateway/exchange.h"
#include "gateway/page_frame.h"
#include "gateway/request.h"
#include "gateway/response.h"

namespace calendar {

// The application's side of a request. Supplied by main.
class RequestHandler {
 public:
  virtual ~RequestHandler() = default;

  // Writes the whole response to request through response, or throws.
  virtual void Handle(const RequestContext& request, Response& response) = 0;

  // The frame of the application's pages, which the error page is written in.
  virtual const PageFrame& Frame() const = 0;

  // The largest request body, in bytes, the application takes; a larger POST
  // is refused unread. Asked before each request's body is read, so it is
  // where the application takes up its settings for the request. Throws a
  // Failure when it cannot (the request then ends with the error page).
  // exchange holds the request's variables (its body is not read yet).
  virtual int32_t MaxBodyBytes(Exchange& exchange) = 0;

  // How long a FastCGI request's reading may take, and again its answer's
  // writing, and a kept connection's wait for its next request. Asked for
  // each connection; never throws.
  virtual std::chrono::milliseconds FastCgiDeadline() noexcept = 0;
};

// Handles one request: captures it from exchange, reads a posted body, splits
// the form data, and calls handler with the request and its response. A Failure
// (or any other exception) from any of these ends the request with the
// internal-error page, with the status of its cause, and one line through
// the exchange's Log for the web server's log. Nothing of the request is
// kept. Returns what a CGI process exits with: 0 for a page, 1 for the
// error page.
int HandleRequest(Exchange& exchange, RequestHandler& handler);

}  // namespace calendar
