#include "gateway/entry.h"

#include <new>
#include <string>

#include "gateway/error_page.h"
#include "gateway/failure.h"
#include "gateway/request.h"

namespace {

// "description Error Number = N", with one blank before a non-negative N.
Text FailureText(const std::string& description, long number) {
  Text text = FromUtf8(description) + U" Error Number = ";
  if (number >= 0) text += U' ';
  return text + DecimalText(number);
}

int Fail(const std::string& description, long number, bool malformed_request) {
  request_context.failure_text = FailureText(description, number);
  ShowInternalError(malformed_request);
  return 1;
}

}  // namespace

int RunRequest() {
  try {
    CaptureRequest();
    ReadPostedBody();
    RouteRequest();
    return 0;
  } catch (const Failure& failure) {
    return Fail(failure.what(), failure.number(), failure.cause() == Failure::Cause::kMalformedRequest);
  } catch (const std::bad_alloc&) {
    return Fail("Out of memory", 7, false);
  } catch (const std::exception& e) {
    return Fail(e.what(), 51, false);
  }
}
