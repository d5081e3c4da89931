// One request: the variables, body and form fields the request path captures
// from what its driver hands it, and the way back through that driver.
#pragma once

#include <cstdint>
#include <string>

#include "gateway/exchange.h"
#include "gateway/form_data.h"
#include "base/text.h"

namespace calendar {

struct RequestContext {
  explicit RequestContext(Exchange& driver_side) : exchange(driver_side) {}
  RequestContext(const RequestContext&) = delete;
  RequestContext& operator=(const RequestContext&) = delete;

  // The driver's side of this request; it outlives the request.
  Exchange& exchange;
  // The CGI variables the program reads; unset ones are empty.
  Text CONTENT_TYPE, QUERY_STRING, REMOTE_ADDR, REMOTE_USER, REQUEST_METHOD, SCRIPT_NAME, SERVER_PORT;
  // Where a browser says the request comes from, for refusing cross-site saves.
  Text HTTP_HOST, HTTP_ORIGIN, HTTP_SEC_FETCH_SITE;
  int32_t content_length = 0;
  Text body;
  // A multipart/form-data body's bytes as they came (body then stays empty):
  // what the owner's upload reads, never decoded as a whole.
  std::string multipart_body;
  // The form fields: the posted body's, then the query string's.
  FieldTable fields;
};

// Fills request's variables from its exchange (decoded from CP932), in the
// order they are declared. A SCRIPT_NAME the pages cannot write as it is
// (not empty and not one "/" then a path free of markup, quote, backslash,
// blank and control characters) is a malformed-request Failure, and is left
// out of request. content_length is the number at the start of
// CONTENT_LENGTH (0 when none),
// rounded half to even; one outside the signed 32-bit range is a
// malformed-request Failure.
void CaptureRequest(RequestContext& request);

// For a POST (exactly "POST"), reads the body of content_length bytes,
// decodes it as one piece (as UTF-8 when it says so in a "_charset_" field,
// otherwise as CP932; see DeclaredCharset), and splits it into the
// request's fields when CONTENT_TYPE contains "www-form-urlencoded" (any
// case); a body whose CONTENT_TYPE begins with "multipart/form-data" (any
// case) is kept in multipart_body as it came. Then splits QUERY_STRING, for every method, by its own "_charset_"
// field. Throws a too-large Failure, before reading a byte, when
// content_length is over max_body_bytes, and a malformed-request Failure when
// input ends before content_length bytes have arrived.
void ReadPostedBody(RequestContext& request, int32_t max_body_bytes);

// The value CaptureRequest gives content_length for a CONTENT_LENGTH text.
int32_t ContentLengthValue(TextView text);

}  // namespace calendar
