#include "gateway/request_path.h"

#include <errno.h>

#include <new>
#include <string>

#include "gateway/error_page.h"
#include "gateway/exchange.h"
#include "base/failure.h"
#include "gateway/failure_status.h"

namespace calendar {

namespace {

// "description Error Number = N", with one blank before a non-negative N.
Text FailureText(const std::string& description, long number) {
  Text text = FromUtf8(description) + U" Error Number = ";
  if (number >= 0) text += U' ';
  return text + DecimalText(number);
}

// Shows the error page and leaves its line in the web server's log.
int Fail(const RequestContext& request, Response& response, const PageFrame& frame, const std::string& description,
         long number, Failure::Cause cause, const std::string& detail = {}) {
  const Text status = FromUtf8(StatusOfFailure(cause));
  Text failure_text;
  try {
    failure_text = FailureText(description, number);
  } catch (...) {
  }
  ShowInternalError(response, frame, request.terms, status, failure_text);
  try {
    request.Log(ErrorLogLine(FromUtf8(program_invocation_short_name), status, failure_text,
                                      FromUtf8(detail), request.REQUEST_METHOD, request.SCRIPT_NAME));
  } catch (...) {
  }
  return 1;
}

}  // namespace

RequestInProgress::RequestInProgress(Exchange& exchange, RequestHandler& handler)
    : handler_(handler), request_(exchange), response_(exchange, request_.SCRIPT_NAME) {
  try {
    CaptureRequest(request_);
  } catch (...) {
    failure_ = std::current_exception();
  }
  // Taken up even for a request that failed already, so that its error page
  // has the site's frame; the first failure is the one shown.
  try {
    handler_.TakeUp(request_);
  } catch (...) {
    if (!failure_) failure_ = std::current_exception();
  }
}

int RequestInProgress::Answer() {
  const PageFrame& frame = handler_.Frame();
  RequestContext& request = request_;
  Response& response = response_;
  try {
    if (failure_) std::rethrow_exception(failure_);
    ReadPostedBody(request, request.terms.max_body_bytes);
    handler_.Handle(request, response);
    return 0;
  } catch (const Failure& failure) {
    return Fail(request, response, frame, failure.what(), failure.number(), failure.cause(), failure.detail());
  } catch (const std::bad_alloc&) {
    return Fail(request, response, frame, "Out of memory", kFailureOutOfMemory, Failure::Cause::kInternal);
  } catch (const std::exception& e) {
    return Fail(request, response, frame, e.what(), kFailureUnexpected, Failure::Cause::kInternal);
  } catch (...) {
    return Fail(request, response, frame, "Unknown failure", kFailureUnexpected, Failure::Cause::kInternal);
  }
}

int HandleRequest(Exchange& exchange, RequestHandler& handler) { return RequestInProgress(exchange, handler).Answer(); }

}  // namespace calendar
