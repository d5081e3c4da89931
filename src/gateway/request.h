// One request: the variables, body and form fields the request path captures
// from what its driver hands it, and the way back through that driver.
#pragma once

#include <cstdint>
#include <string>

#include "gateway/exchange.h"
#include "gateway/form_data.h"
#include "gateway/text.h"

struct RequestContext {
  explicit RequestContext(Exchange& driver_side) : exchange(driver_side) {}
  RequestContext(const RequestContext&) = delete;
  RequestContext& operator=(const RequestContext&) = delete;

  // The driver's side of this request; it outlives the request.
  Exchange& exchange;
  Text webmaster_address;
  // The CGI variables, in the order they are read; unset ones are empty.
  Text HTTP_ACCEPT, AUTH_TYPE, CONTENT_LENGTH, CONTENT_TYPE, HTTP_COOKIE, GATEWAY_INTERFACE, PATH_INFO,
      PATH_TRANSLATED, QUERY_STRING, HTTP_REFERER, REMOTE_ADDR, REMOTE_HOST, REMOTE_IDENT, REMOTE_USER,
      REQUEST_METHOD, SCRIPT_NAME, SERVER_SOFTWARE, SERVER_NAME, SERVER_PORT, SERVER_PROTOCOL,
      HTTP_USER_AGENT;
  // Where a browser says the request comes from, for refusing cross-site saves.
  Text HTTP_HOST, HTTP_ORIGIN, HTTP_SEC_FETCH_SITE;
  int32_t content_length = 0;
  Text body;
  // The form fields: the posted body's, then the query string's.
  FieldTable fields;
  Text failure_text;
};

// Fills request's variables from its exchange (decoded from CP932).
// content_length is the number at the start of CONTENT_LENGTH (0 when none),
// rounded half to even; one outside the signed 32-bit range is a
// malformed-request Failure.
void CaptureRequest(RequestContext& request);

// For a POST (exactly "POST"), reads the body of content_length bytes,
// decodes it as one piece, and splits it into the request's fields when
// CONTENT_TYPE contains "www-form-urlencoded" (any case). Then splits
// QUERY_STRING, for every method. Throws a too-large Failure, before reading
// a byte, when content_length is over max_body_bytes, and a malformed-request
// Failure when input ends before content_length bytes have arrived.
void ReadPostedBody(RequestContext& request, int32_t max_body_bytes);

// The value CaptureRequest gives content_length for a CONTENT_LENGTH text.
int32_t ContentLengthValue(TextView text);

// The request being handled, for the response writer and the pages. Only the
// request path sets it, for exactly the time it handles one request; using it
// outside that time is a programming error (it aborts).
RequestContext& CurrentRequest();

// Makes request the current request for the scope's lifetime.
class CurrentRequestScope {
 public:
  explicit CurrentRequestScope(RequestContext& request);
  ~CurrentRequestScope();
  CurrentRequestScope(const CurrentRequestScope&) = delete;
  CurrentRequestScope& operator=(const CurrentRequestScope&) = delete;
};
