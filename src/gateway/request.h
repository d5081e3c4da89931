// The captured request: the process-wide record every page reads.
#pragma once

#include <cstdint>
#include <string>

#include "gateway/text.h"

struct RequestContext {
  int stdin_handle = 0;
  int stdout_handle = 1;
  int stderr_handle = 2;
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
  Text failure_text;
};

extern RequestContext request_context;

// Resets the record and the field table, then fills the record from the
// standard handles and the environment (decoded from CP932). content_length is
// the number at the start of CONTENT_LENGTH (0 when none), rounded half to
// even; one outside the signed 32-bit range is a malformed-request Failure.
void CaptureRequest();

// For a POST (exactly "POST"), reads the body of content_length bytes,
// decodes it as one piece, and splits it into the field table when
// CONTENT_TYPE contains "www-form-urlencoded" (any case). Then splits
// QUERY_STRING, for every method. Throws a too-large Failure, before reading
// a byte, when content_length is over max_body_bytes, and a malformed-request
// Failure when input ends before content_length bytes have arrived.
void ReadPostedBody(int32_t max_body_bytes);

// The value CaptureRequest gives content_length for a CONTENT_LENGTH text.
int32_t ContentLengthValue(TextView text);
