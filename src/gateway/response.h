// The response of one request, every byte of it: a page's CGI header
// (Header) and lines (Line), each line encoded as CP932 (or, for a page that
// asks, UTF-8) with CR LF, or another response's header (HeaderFields,
// AttachmentHeader) and bytes (Write), handed to the request's exchange,
// which collects them and writes them in as few writes as its bound lets it. A page is handed the response
// as it is handed the request; nothing of one response outlives it.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

namespace calendar {

class Exchange;

// The encoding of a response's lines and the charset its header names.
enum class PageCharset { kShiftJis, kUtf8 };  // kUtf8 writes U+0000 as U+FFFD

// Pieces of a line besides text (TextView, encoded as the line is written).
struct Decimal {  // the decimal digits of n, zero-padded to at least width of them
  long long n;
  int width = 0;
};
struct Ascii {  // ASCII bytes, the same in every encoding (a key as the store holds it)
  std::string_view bytes;
};
struct EntryHtml {  // an entry as the store holds it (UTF-8), each line feed shown as "<BR>"
  std::string_view utf8;
};
struct Utf8Bytes {  // valid UTF-8, for UTF-8 pages only: written as they are
  std::string_view bytes;
};

// Text encoded once, for a piece written on many lines (a fixed part of a
// page's lines, the page's own address). Shift_JIS: for Shift_JIS pages only,
// as EntryHtml is.
class EncodedText {
 public:
  explicit EncodedText(TextView text);
  std::string_view bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

class Response {
 public:
  // Writes to exchange. script_name is the request's SCRIPT_NAME, read when
  // used, so it may be filled after the response is made; both outlive the
  // response.
  Response(Exchange& exchange, const Text& script_name) : exchange_(exchange), script_name_(script_name) {}
  Response(Exchange& exchange, Text&& script_name) = delete;
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;

  // Writes the pieces (text, Decimal, Ascii, EntryHtml, Utf8Bytes, EncodedText), then CR LF,
  // in one Write, built in one buffer kept for the response.
  template <typename... Pieces>
  void Line(const Pieces&... pieces) {
    bytes_.clear();
    (Put(pieces), ...);
    EndLine();
  }

  // Writes bytes as they are, in one Write: a whole response written
  // earlier, the body of a response that is no page (a feed, a file), or a
  // piece of a long one.
  void Write(std::string_view bytes);

  // While it lives, a copy of every line's bytes written through response,
  // up to max_bytes: past them the copy is dropped and stays empty.
  class Copy {
   public:
    Copy(Response& response, size_t max_bytes);
    ~Copy() { response_.copy_ = nullptr; }
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

    // The bytes, or nullopt when they went past max_bytes.
    std::optional<std::string> Take();

   private:
    friend class Response;
    void Add(std::string_view line);

    Response& response_;
    size_t max_bytes_;
    bool over_ = false;
    std::string bytes_;
  };

  // Writes the CGI header: status (the text after "Status: "), a Location
  // when location is not empty (anything in it but visible ASCII is
  // percent-encoded as UTF-8, so it cannot end the line), the content type
  // with the response's charset, the content security policy, and the empty
  // line that ends it.
  void Header(TextView status, TextView location = {});

  // A field of a header HeaderFields writes: name and value, ASCII bytes.
  struct Field {
    std::string_view name, value;
  };

  // Writes the CGI header of a response that is no page (a feed): status
  // (the text after "Status: "), then each field in order, but for one with
  // an empty value, which is left out, then the empty line, in one Write.
  // A status without a body ("304 Not Modified") writes nothing after it.
  void HeaderFields(std::string_view status, std::initializer_list<Field> fields);

  // Writes the CGI header of a file handed out: status 200, content_type as
  // given, and an attachment named filename (ASCII letters, digits, "-", "_"
  // and "." only; anything else is dropped), then the empty line. The file's
  // bytes follow through Write.
  void AttachmentHeader(TextView content_type, TextView filename);

  // Chooses the charset of the lines written from here on; Shift_JIS until
  // a page chooses.
  void UseCharset(PageCharset charset) { charset_ = charset; }

  // Drops what was written so far, where it can be taken back, and ends the
  // response at what was written since (Exchange::Restart, CutHere). The
  // error page that follows a Restart is in Shift_JIS again.
  void Restart();
  void CutHere();

  // The address the program is requested by, for links back to it.
  const Text& script_name() const { return script_name_; }

 private:
  void Put(TextView text);
  void Put(const Decimal& number);
  void Put(const Ascii& ascii) { bytes_ += ascii.bytes; }
  void Put(const Utf8Bytes& utf8) { bytes_ += utf8.bytes; }
  void Put(const EntryHtml& entry);
  void Put(const EncodedText& text) { bytes_ += text.bytes(); }
  void EndLine();

  Exchange& exchange_;
  const Text& script_name_;
  PageCharset charset_ = PageCharset::kShiftJis;
  Copy* copy_ = nullptr;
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
