#include "gateway/response.h"

#include <string>

#include "gateway/code_page.h"
#include "gateway/request.h"
#include "site_settings.h"

void EmitLine(TextView text) {
  // One buffer serves every line of every response: measured, a buffer per
  // line made a month page 3-5% slower. It holds nothing between lines.
  static std::string bytes;
  bytes.clear();
  bytes.reserve(text.size() * 2 + 2);
  EncodeCodePage(text, bytes);
  bytes += "\r\n";
  CurrentRequest().exchange.Write(bytes);
}

void EmitPageHead(TextView title, TextView status) {
  EmitLine(U"Status: " + Text(status));
  EmitLine(U"Content-type: text/html; charset=Shift_JIS");
  EmitLine(U"Content-Security-Policy: script-src 'none'; object-src 'none'; base-uri 'none'; form-action 'self'\r\n");
  EmitLine(U"<HTML><HEAD><TITLE>" + Text(title) + U"</TITLE>");
  EmitLine(U"<META HTTP-EQuiv=Content-Type Content=text/html; x-sjis>");
  EmitLine(U"<META NAME=GENERATOR Content=FENWRIT by " + FromUtf8(kGeneratorAddress) + U">");
  EmitLine(U"</HEAD>");
  EmitLine(U"<BODY bgcolor=#DDFFDD>");
}

void EmitPageTail() { EmitLine(U"</BODY></HTML>"); }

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
bool IsHex(char32_t c) { return IsDecimal(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }

// Whether text[pos] (an "&") begins "&#" digits ";" or "&#x" hex digits ";".
bool StartsNumericReference(TextView text, size_t pos) {
  size_t i = pos + 1;
  if (i >= text.size() || text[i] != U'#') return false;
  ++i;
  bool hex = i < text.size() && text[i] == U'x';
  if (hex) ++i;
  size_t first = i;
  while (i < text.size() && (hex ? IsHex(text[i]) : IsDecimal(text[i]))) ++i;
  return i > first && i < text.size() && text[i] == U';';
}

// Escapes "<", ">" and "&"; with keep_references, an "&" that begins a
// numeric character reference stays as it is.
Text EscapeMarkup(TextView text, bool keep_references) {
  Text out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == U'<') {
      out += U"&lt;";
    } else if (c == U'>') {
      out += U"&gt;";
    } else if (c == U'&' && !(keep_references && StartsNumericReference(text, i))) {
      out += U"&amp;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Text EscapeAngleBrackets(TextView text) { return EscapeMarkup(text, true); }

Text EscapeHtml(TextView text) { return EscapeMarkup(text, false); }
