#include "gateway/request_path.h"

#include <errno.h>

#include <new>
#include <string>

#include "gateway/error_page.h"
#include "gateway/failure.h"
#include "gateway/failure_status.h"
#include "site_settings.h"

namespace {

// "description Error Number = N", with one blank before a non-negative N.
Text FailureText(const std::string& description, long number) {
  Text text = FromUtf8(description) + U" Error Number = ";
  if (number >= 0) text += U' ';
  return text + DecimalText(number);
}

// Shows the error page and leaves its line in the web server's log.
int Fail(RequestContext& request, const std::string& description, long number, Failure::Cause cause,
         const std::string& detail = {}) {
  const Text status = FromUtf8(StatusOfFailure(cause));
  try {
    request.failure_text = FailureText(description, number);
  } catch (...) {
  }
  ShowInternalError(status);
  try {
    request.exchange.Log(ErrorLogLine(FromUtf8(program_invocation_short_name), status, request.failure_text,
                                      FromUtf8(detail), request.REQUEST_METHOD, request.SCRIPT_NAME));
  } catch (...) {
  }
  return 1;
}

}  // namespace

int HandleRequest(Exchange& exchange, RequestHandler& handler) {
  RequestContext request(exchange);
  CurrentRequestScope scope(request);
  try {
    CaptureRequest(request);
    ReadPostedBody(request, kMaxBodyBytes);
    handler.Handle(request);
    return 0;
  } catch (const Failure& failure) {
    return Fail(request, failure.what(), failure.number(), failure.cause(), failure.detail());
  } catch (const std::bad_alloc&) {
    return Fail(request, "Out of memory", kFailureOutOfMemory, Failure::Cause::kInternal);
  } catch (const std::exception& e) {
    return Fail(request, e.what(), kFailureUnexpected, Failure::Cause::kInternal);
  } catch (...) {
    return Fail(request, "Unknown failure", kFailureUnexpected, Failure::Cause::kInternal);
  }
}
