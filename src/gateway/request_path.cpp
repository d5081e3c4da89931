#include "gateway/request_path.h"

#include <new>
#include <string>

#include "gateway/error_page.h"
#include "gateway/failure.h"

namespace {

// "description Error Number = N", with one blank before a non-negative N.
Text FailureText(const std::string& description, long number) {
  Text text = FromUtf8(description) + U" Error Number = ";
  if (number >= 0) text += U' ';
  return text + DecimalText(number);
}

int Fail(RequestContext& request, const std::string& description, long number, bool malformed_request) {
  try {
    request.failure_text = FailureText(description, number);
  } catch (...) {
  }
  ShowInternalError(malformed_request);
  return 1;
}

}  // namespace

int HandleRequest(Exchange& exchange, RequestHandler& handler) {
  RequestContext request(exchange);
  CurrentRequestScope scope(request);
  try {
    CaptureRequest(request);
    ReadPostedBody(request);
    handler.Handle(request);
    return 0;
  } catch (const Failure& failure) {
    return Fail(request, failure.what(), failure.number(), failure.cause() == Failure::Cause::kMalformedRequest);
  } catch (const std::bad_alloc&) {
    return Fail(request, "Out of memory", 7, false);
  } catch (const std::exception& e) {
    return Fail(request, e.what(), 51, false);
  } catch (...) {
    return Fail(request, "Unknown failure", 51, false);
  }
}
