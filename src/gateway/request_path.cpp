#include "gateway/request_path.h"

#include <errno.h>

#include <new>
#include <string>

#include "gateway/error_page.h"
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
  ShowInternalError(response, frame, status, failure_text);
  try {
    request.exchange.Log(ErrorLogLine(FromUtf8(program_invocation_short_name), status, failure_text,
                                      FromUtf8(detail), request.REQUEST_METHOD, request.SCRIPT_NAME));
  } catch (...) {
  }
  return 1;
}

}  // namespace

int HandleRequest(Exchange& exchange, RequestHandler& handler) {
  RequestContext request(exchange);
  Response response(exchange, request.SCRIPT_NAME);
  const PageFrame& frame = handler.Frame();
  try {
    CaptureRequest(request);
    ReadPostedBody(request, handler.MaxBodyBytes(exchange));
    handler.Handle(request, response);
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

}  // namespace calendar
