// The response of one request: every byte of it goes out through Line, as
// CP932 (or, for a page that asks, UTF-8) with CR LF, to the request's exchange: one write per line as CGI,
// collected and sent in one go as FastCGI. A page is handed the response as
// it is handed the request; nothing of one response outlives it.
#pragma once

#include <string>

#include "gateway/exchange.h"
#include "base/text.h"

namespace calendar {

// The encoding of a response's lines and the charset its header names.
enum class PageCharset { kShiftJis, kUtf8 };

class Response {
 public:
  // Writes to exchange. script_name is the request's SCRIPT_NAME, read when
  // used, so it may be filled after the response is made; both outlive the
  // response.
  Response(Exchange& exchange, const Text& script_name) : exchange_(exchange), script_name_(script_name) {}
  Response(Exchange& exchange, Text&& script_name) = delete;
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;

  // Writes text + CR LF in one Write, in the response's charset.
  void Line(TextView text);

  // Writes the CGI header: status (the text after "Status: "), a Location
  // when location is not empty (anything in it but visible ASCII is
  // percent-encoded as UTF-8, so it cannot end the line), the content type
  // with the response's charset, the content security policy, and the empty
  // line that ends it.
  void Header(TextView status, TextView location = {});

  // Chooses the charset of the lines written from here on; Shift_JIS until
  // a page chooses.
  void UseCharset(PageCharset charset) { charset_ = charset; }

  // Drops what was written so far, where it can be taken back, and ends the
  // response at what was written since (Exchange::Restart, CutHere). The
  // error page that follows a Restart is in Shift_JIS again.
  void Restart() {
    charset_ = PageCharset::kShiftJis;
    exchange_.Restart();
  }
  void CutHere() { exchange_.CutHere(); }

  // The address the program is requested by, for links back to it.
  const Text& script_name() const { return script_name_; }

 private:
  Exchange& exchange_;
  const Text& script_name_;
  PageCharset charset_ = PageCharset::kShiftJis;
  // One buffer serves every line: measured, a buffer per line made a month
  // page 3-5% slower. It holds nothing between lines.
  std::string bytes_;
};

// Replaces each line feed by "<BR>"; carriage returns stay.
Text LineBreaksToHtml(TextView text);

// Escapes text for the editor's text area, so that what the browser shows is
// what it sends back: "<", ">" and "&" are escaped, except an "&" that begins
// a reference exactly as a browser sends it for a character a Shift-JIS form
// cannot carry: "&#", decimal digits without a leading zero, ";", naming a
// Unicode scalar value that is not U+0000, not a C1 control, not a
// character some CP932 byte sequence decodes to, and not U+00A5, U+203E or
// U+2212, which browsers send as the bytes of "\", "~" and "－".
Text EscapeForEditor(TextView text);

// Escapes every "&", "<" and ">".
Text EscapeHtml(TextView text);

}  // namespace calendar
