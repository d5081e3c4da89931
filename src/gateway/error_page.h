// The internal-error page: the one failure response of the program.
#pragma once

#include <string>

#include "gateway/page_frame.h"
#include "gateway/response.h"
#include "base/text.h"

namespace calendar {

// Replaces what response already holds (where it can be taken back) with the
// error page for failure_text in frame (for a request of terms), sent with
// status (the text after "Status: "). Never throws; a step that fails is skipped and the next is
// tried.
void ShowInternalError(Response& response, const PageFrame& frame, const RequestTerms& terms, TextView status,
                       TextView failure_text) noexcept;

// The line the error page leaves in the web server's log: program, status,
// failure text, the failure's detail for the site owner (when not empty),
// method and SCRIPT_NAME, with every control character and backslash written
// as \xHH so that it stays one line, cut to a bounded length. Never holds a
// field of the request.
std::string ErrorLogLine(TextView program, TextView status, TextView failure_text, TextView detail,
                         TextView method, TextView script_name);

}  // namespace calendar
