#include "gateway/response.h"

#include <string>

#include "base/code_page.h"
#include "gateway/exchange.h"

namespace calendar {

EncodedText::EncodedText(TextView text) { EncodeCodePage(text, bytes_); }

void Response::Put(TextView text) {
  if (charset_ == PageCharset::kUtf8) {
    const size_t start = bytes_.size();
    AppendUtf8(text, bytes_);
    // A UTF-8 page holds no U+0000 (a browser reads it as U+FFFD or not at
    // all): an entry saved with one in the classic view shows U+FFFD.
    for (size_t nul = bytes_.find('\0', start); nul != std::string::npos; nul = bytes_.find('\0', nul)) {
      bytes_.replace(nul, 1, "\xEF\xBF\xBD");
    }
  } else {
    EncodeCodePage(text, bytes_);
  }
}


void Response::Write(std::string_view bytes) { exchange_.Write(bytes); }

void Response::Restart() {
  charset_ = PageCharset::kShiftJis;
  exchange_.Restart();
}

void Response::CutHere() { exchange_.CutHere(); }

void Response::Put(const Decimal& number) { AppendDecimal(number.n, number.width, bytes_); }

void Response::Put(const EntryHtml& entry) { EncodeUtf8AsCodePage(entry.utf8, "<BR>", bytes_); }

void Response::EndLine() {
  bytes_ += "\r\n";
  exchange_.Write(bytes_);
  if (copy_) copy_->Add(bytes_);
}

Response::Copy::Copy(Response& response, size_t max_bytes) : response_(response), max_bytes_(max_bytes) {
  response_.copy_ = this;
}

void Response::Copy::Add(std::string_view line) {
  if (over_) return;
  if (bytes_.size() + line.size() > max_bytes_) {
    over_ = true;
    std::string().swap(bytes_);
    return;
  }
  bytes_ += line;
}

std::optional<std::string> Response::Copy::Take() {
  if (over_) return std::nullopt;
  return std::move(bytes_);
}

namespace {

// location with every character but visible ASCII as UTF-8 %XX escapes.
Text HeaderSafe(TextView location) {
  static const char32_t kHex[] = U"0123456789ABCDEF";
  Text out;
  for (char32_t c : location) {
    if (c > 0x20 && c < 0x7F) {
      out += c;
      continue;
    }
    for (unsigned char b : ToUtf8(TextView(&c, 1))) {
      out += U'%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace

void Response::Header(TextView status, TextView location) {
  Line(U"Status: ", status);
  if (!location.empty()) Line(U"Location: " + HeaderSafe(location));
  Line(charset_ == PageCharset::kUtf8 ? U"Content-type: text/html; charset=utf-8"
                                      : U"Content-type: text/html; charset=Shift_JIS");
  Line(U"Content-Security-Policy: script-src 'none'; object-src 'none'; base-uri 'none'; form-action 'self'");
  Line(U"");
}

void Response::HeaderFields(std::string_view status, std::initializer_list<Field> fields) {
  std::string header = "Status: ";
  header += status;
  header += "\r\n";
  for (const Field& field : fields) {
    if (field.value.empty()) continue;
    header.append(field.name).append(": ").append(field.value).append("\r\n");
  }
  header += "\r\n";
  exchange_.Write(header);
}

void Response::AttachmentHeader(TextView content_type, TextView filename) {
  Text safe;
  for (char32_t c : filename) {
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'-' || c == U'_' ||
        c == U'.') {
      safe += c;
    }
  }
  Line(U"Status: 200 OK");
  Line(U"Content-type: ", content_type);
  Line(U"Content-Disposition: attachment; filename=\"", safe, U"\"");
  Line(U"X-Content-Type-Options: nosniff");
  Line(U"");
}

Text LineBreaksToHtml(TextView text) {
  Text out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c == U'\n') {
      out += U"<BR>";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

bool IsDecimal(char32_t c) { return c >= U'0' && c <= U'9'; }

// Whether text[pos] (an "&") begins a reference in the one form a browser
// sends: "&#" decimal digits ";" for a character CP932 cannot carry.
bool StartsSentReference(TextView text, size_t pos) {
  size_t i = pos + 2;
  if (i >= text.size() || text[i - 1] != U'#' || text[i] == U'0') return false;
  unsigned long value = 0;
  size_t first = i;
  // Seven digits hold every code point; more can only be out of range.
  while (i < text.size() && IsDecimal(text[i]) && i - first < 8) value = value * 10 + (text[i++] - U'0');
  if (i == first || i >= text.size() || text[i] != U';') return false;
  const char32_t c = static_cast<char32_t>(value);
  if (value > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0x80 && c <= 0x9F)) return false;
  // A browser's Shift_JIS encoder writes these three as bytes (0x5C, 0x7E,
  // 0x817C) although no byte sequence decodes to them.
  if (c == 0xA5 || c == 0x203E || c == 0x2212) return false;
  return !IsCodePageCharacter(c);
}

// Escapes "<", ">" and "&"; with keep_references, an "&" that begins a
// reference as a browser sends it stays as it is.
Text EscapeMarkup(TextView text, bool keep_references) {
  Text out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == U'<') {
      out += U"&lt;";
    } else if (c == U'>') {
      out += U"&gt;";
    } else if (c == U'&' && !(keep_references && StartsSentReference(text, i))) {
      out += U"&amp;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Text EscapeForEditor(TextView text) { return EscapeMarkup(text, true); }

Text EscapeHtml(TextView text) { return EscapeMarkup(text, false); }

}  // namespace calendar
