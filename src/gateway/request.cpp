#include "gateway/request.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/code_page.h"
#include "gateway/exchange.h"
#include "base/failure.h"
#include "gateway/form_data.h"

namespace calendar {

namespace {

Text Variable(Exchange& exchange, const char* name) {
  const char* value = exchange.Variable(name);
  return value ? DecodeCodePage(value) : Text();
}

bool ContainsIgnoringCase(TextView haystack, TextView needle) {
  if (needle.size() > haystack.size()) return false;
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && AsciiUpper(haystack[i + k]) == AsciiUpper(needle[k])) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

bool IsMultipart(TextView content_type) {
  constexpr TextView kMultipart = U"multipart/form-data";
  return content_type.size() >= kMultipart.size() && SameIgnoringAsciiCase(content_type.substr(0, kMultipart.size()), kMultipart);
}

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The pages write SCRIPT_NAME into links, form actions and redirects as it
// is, so it must be empty (the board at the server's root) or a path of one
// leading "/" (not "//", which a browser reads as another host) holding no
// character that could end an attribute, open markup or pass for a "/" (a
// backslash), and no blank or control character.
bool IsWritableScriptName(TextView name) {
  if (name.empty()) return true;
  if (name[0] != U'/' || (name.size() > 1 && name[1] == U'/')) return false;
  for (char32_t c : name) {
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (c == U'<' || c == U'>' || c == U'"' || c == U'\'' || c == U'`' || c == U'\\') return false;
  }
  return true;
}

std::string Bytes(Exchange& exchange, const char* name) {
  const char* value = exchange.Variable(name);
  return value ? value : "";
}

}  // namespace

Exchange& ExchangeOf(const RequestContext& request) { return request.exchange_; }

void RequestContext::Log(std::string_view line) const { exchange_.Log(line); }

int32_t ContentLengthValue(TextView text) {
  // The longest prefix that reads as a decimal number: blanks, a sign, digits,
  // a fraction and an exponent.
  size_t i = 0;
  while (i < text.size() && (text[i] == U' ' || text[i] == U'\t')) ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == U'+' || text[i] == U'-')) ++i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == U'.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  size_t mantissa_end = i;
  if (i < text.size() && (text[i] == U'e' || text[i] == U'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == U'+' || text[j] == U'-')) ++j;
    size_t exp_digits = 0;
    while (j < text.size() && IsDigit(text[j])) ++j, ++exp_digits;
    if (exp_digits > 0) mantissa_end = j;
  }
  std::string number = ToUtf8(text.substr(start, mantissa_end - start));
  double value = std::strtod(number.c_str(), nullptr);
  double rounded = std::nearbyint(value);  // the default rounding: halves to even
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
    ThrowMalformedRequest("CONTENT_LENGTH \"" + number.substr(0, 24) + "\" is outside the 32-bit range",
                          kFailureOverflow);
  }
  return static_cast<int32_t>(rounded);
}

void CaptureRequest(RequestContext& request) {
  RequestContext& r = request;
  Exchange& x = ExchangeOf(request);
  const Text content_length = Variable(x, "CONTENT_LENGTH");
  r.CONTENT_TYPE = Variable(x, "CONTENT_TYPE");
  r.QUERY_STRING = Variable(x, "QUERY_STRING");
  r.REMOTE_ADDR = Variable(x, "REMOTE_ADDR");
  r.REMOTE_USER = Variable(x, "REMOTE_USER");
  r.REQUEST_METHOD = Variable(x, "REQUEST_METHOD");
  r.SCRIPT_NAME = Variable(x, "SCRIPT_NAME");
  r.SERVER_PORT = Variable(x, "SERVER_PORT");
  r.HTTP_HOST = Variable(x, "HTTP_HOST");
  r.HTTP_ORIGIN = Variable(x, "HTTP_ORIGIN");
  r.HTTP_SEC_FETCH_SITE = Variable(x, "HTTP_SEC_FETCH_SITE");
  r.HTTPS = Bytes(x, "HTTPS");
  r.SERVER_NAME = Bytes(x, "SERVER_NAME");
  r.HTTP_IF_MODIFIED_SINCE = Bytes(x, "HTTP_IF_MODIFIED_SINCE");
  if (const char* tags = x.Variable("HTTP_IF_NONE_MATCH")) r.HTTP_IF_NONE_MATCH = tags;
  if (!IsWritableScriptName(r.SCRIPT_NAME)) {
    // Left out of the error page; the log shows it, made one line.
    std::string refused = ToUtf8(r.SCRIPT_NAME);
    r.SCRIPT_NAME.clear();
    throw Failure(Failure::Cause::kMalformedRequest, "SCRIPT_NAME is not an address the pages can hold",
                  kFailureRefused, "SCRIPT_NAME \"" + refused + "\"");
  }
  r.content_length = ContentLengthValue(content_length);
}

void ReadPostedBody(RequestContext& request, int32_t max_body_bytes) {
  RequestContext& r = request;
  if (r.REQUEST_METHOD == U"POST" && r.content_length > max_body_bytes) {
    // Refused unread: the body would be held in memory several times over.
    throw Failure(Failure::Cause::kTooLarge,
                  "Request body of " + std::to_string(r.content_length) + " bytes is over the limit of " +
                      std::to_string(max_body_bytes),
                  kFailureOverflow);
  }
  FormCharset body_charset = FormCharset::kCp932;
  if (r.REQUEST_METHOD == U"POST" && r.content_length > 0) {
    // Read what arrives, up to the announced length, and decode it as one
    // piece so that no double-byte character is split between two reads.
    std::string bytes;
    size_t wanted = static_cast<size_t>(r.content_length);
    char chunk[65536];
    while (bytes.size() < wanted) {
      size_t n = ExchangeOf(r).Read(chunk, std::min(sizeof chunk, wanted - bytes.size()));
      if (n == 0) break;
      bytes.append(chunk, n);
    }
    // A client that gave up mid-upload must not have its first part saved.
    if (bytes.size() < wanted) {
      ThrowMalformedRequest("Request body ended after " + std::to_string(bytes.size()) + " of " +
                                std::to_string(wanted) + " bytes",
                            kFailureShortInput);
    }
    if (IsMultipart(r.CONTENT_TYPE)) {
      r.multipart_body = std::move(bytes);
      SplitFormPairs(r.QUERY_STRING, r.fields, DeclaredCharset(r.QUERY_STRING));
      return;
    }
    body_charset = DeclaredCharset(bytes);
    r.body = body_charset == FormCharset::kUtf8 ? FromUtf8(bytes) : DecodeCodePage(bytes);
  }
  if (r.REQUEST_METHOD == U"POST" && ContainsIgnoringCase(r.CONTENT_TYPE, U"www-form-urlencoded")) {
    SplitFormPairs(r.body, r.fields, body_charset);
  }
  SplitFormPairs(r.QUERY_STRING, r.fields, DeclaredCharset(r.QUERY_STRING));
}

}  // namespace calendar
