// The request path both drivers share: one request from what its driver
// hands over to a complete response.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>

#include "gateway/page_frame.h"
#include "gateway/request.h"
#include "gateway/response.h"

namespace calendar {

class Exchange;

// The application's side of a request. Supplied by main.
class RequestHandler {
 public:
  virtual ~RequestHandler() = default;

  // Takes up, once, what the application needs for request, whose variables
  // are captured and whose body is not read yet: fills request.terms (its
  // settings, and from them the request's limits). Throws a Failure when it
  // cannot (the request then ends with the error page, in the frame of
  // request.terms as far as it was filled).
  virtual void TakeUp(RequestContext& request) = 0;

  // Writes the whole response to request, under the terms TakeUp filled,
  // through response, or throws.
  virtual void Handle(const RequestContext& request, Response& response) = 0;

  // The frame of the application's pages, which the error page is written in;
  // it reads what it needs of the request's terms.
  virtual const PageFrame& Frame() const = 0;

  // The deadline of a FastCGI request's reading before any request took one
  // up (the build's); no side effects, never throws.
  virtual std::chrono::milliseconds FastCgiDeadline() const noexcept = 0;
};

// One request on its way through the request path, made by its driver once
// the request's variables have come: captures them and has the handler take
// up what it needs, once each; a failure of either is kept for Answer. The
// exchange and the handler outlive it.
class RequestInProgress {
 public:
  RequestInProgress(Exchange& exchange, RequestHandler& handler);
  RequestInProgress(const RequestInProgress&) = delete;
  RequestInProgress& operator=(const RequestInProgress&) = delete;

  // What the handler took up (zero limits when it failed).
  const RequestTerms& terms() const { return request_.terms; }

  // Reads a posted body, splits the form data, and calls the handler with
  // the request and its response. A Failure (or any other exception) from
  // any of these, or kept from the start, ends the request with the
  // internal-error page, with the status of its cause, and one line through
  // the exchange's Log for the web server's log. Returns what a CGI process
  // exits with: 0 for a page, 1 for the error page. Called once.
  int Answer();

 private:
  RequestHandler& handler_;
  RequestContext request_;
  Response response_;
  std::exception_ptr failure_;
};

// Handles one request whose variables are all at hand: a RequestInProgress
// answered at once. Nothing of the request is kept.
int HandleRequest(Exchange& exchange, RequestHandler& handler);

}  // namespace calendar
