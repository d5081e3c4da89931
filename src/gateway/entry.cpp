#include "gateway/entry.h"

#include <errno.h>

#include <new>
#include <string>

#include "gateway/error_page.h"
#include "gateway/failure.h"
#include "gateway/platform.h"
#include "gateway/request.h"
#include "site_settings.h"

namespace {

// "description Error Number = N", with one blank before a non-negative N.
Text FailureText(const std::string& description, long number) {
  Text text = FromUtf8(description) + U" Error Number = ";
  if (number >= 0) text += U' ';
  return text + DecimalText(number);
}

// Shows the error page and leaves its line in the web server's log.
int Fail(const std::string& description, long number, Failure::Cause cause) {
  RequestContext& r = request_context;
  r.failure_text = FailureText(description, number);
  const Text status = FromUtf8(StatusOfFailure(cause));
  ShowInternalError(status);
  try {
    WriteAll(r.stderr_handle, ErrorLogLine(FromUtf8(program_invocation_short_name), status, r.failure_text,
                                           r.REQUEST_METHOD, r.SCRIPT_NAME));
  } catch (...) {
  }
  return 1;
}

}  // namespace

int RunRequest() {
  try {
    CaptureRequest();
    ReadPostedBody(kMaxBodyBytes);
    RouteRequest();
    return 0;
  } catch (const Failure& failure) {
    return Fail(failure.what(), failure.number(), failure.cause());
  } catch (const std::bad_alloc&) {
    return Fail("Out of memory", 7, Failure::Cause::kInternal);
  } catch (const std::exception& e) {
    return Fail(e.what(), 51, Failure::Cause::kInternal);
  }
}
