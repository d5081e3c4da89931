// One request: the variables, body and form fields the request path captures
// from what its driver hands it, and what the handler took up for it, made
// once per request by its driver. The driver's side stays the gateway's.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/form_data.h"
#include "base/text.h"

namespace calendar {

class Exchange;  // the driver's side of a request (gateway/exchange.h), the gateway's alone

// What the handler takes up for one request, once, before its body is read
// (RequestHandler::TakeUp).
struct RequestTerms {
  // The largest body the request may post; a larger POST is refused unread.
  int32_t max_body_bytes = 0;
  // How long a FastCGI request's reading may take, and again its answer's
  // writing.
  std::chrono::milliseconds deadline{0};
  // The handler's own, for its pages (its settings): empty when it took up
  // nothing. What it points to outlives the request.
  std::any settings;
};

class RequestContext {
 public:
  // exchange outlives the request.
  explicit RequestContext(Exchange& exchange) : exchange_(exchange) {}
  RequestContext(const RequestContext&) = delete;
  RequestContext& operator=(const RequestContext&) = delete;

  // The CGI variables the program reads; unset ones are empty.
  Text CONTENT_TYPE, QUERY_STRING, REMOTE_ADDR, REMOTE_USER, REQUEST_METHOD, SCRIPT_NAME, SERVER_PORT;
  // Where a browser says the request comes from, for refusing cross-site saves.
  Text HTTP_HOST, HTTP_ORIGIN, HTTP_SEC_FETCH_SITE;
  // Variables read as the bytes they are, never decoded: the board's own
  // address (HTTPS, SERVER_NAME) and a feed's validators; unset ones are
  // empty, and HTTP_IF_NONE_MATCH tells unset from empty.
  std::string HTTPS, SERVER_NAME, HTTP_IF_MODIFIED_SINCE;
  std::optional<std::string> HTTP_IF_NONE_MATCH;
  int32_t content_length = 0;
  Text body;
  // A multipart/form-data body's bytes as they came (body then stays empty):
  // what the owner's upload reads, never decoded as a whole.
  std::string multipart_body;
  // The form fields: the posted body's, then the query string's.
  FieldTable fields;
  // What the handler took up for the request.
  RequestTerms terms;

  // Writes line (ending in a line feed) to the web server's error log.
  void Log(std::string_view line) const;

 private:
  friend Exchange& ExchangeOf(const RequestContext& request);
  Exchange& exchange_;
};

// Fills request's variables from its exchange (decoded from CP932, but for
// those kept as bytes), in the order they are declared. A SCRIPT_NAME the
// pages cannot write as it is (not empty and not one "/" then a path free of
// markup, quote, backslash, blank and control characters) is a
// malformed-request Failure, and is left out of request. content_length is
// the number at the start of CONTENT_LENGTH (0 when none), rounded half to
// even; one outside the signed 32-bit range is a malformed-request Failure.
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
