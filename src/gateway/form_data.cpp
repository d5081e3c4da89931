/*
 * Decodes URL-encoded form data into a field table. SplitFormPairs cuts text at "=" and "&", and
 * DecodeFormText turns "+" into blanks before DecodePercentEscapes. That decoding reads escapes as
 * CP932 bytes, pairing each lead byte with the next escape or plain character. When
 * DeclaredCharset finds _charset_=utf-8, it instead gathers escapes and characters into bytes read
 * together as UTF-8. FieldValue joins the values of same-named fields; it and the splitter refuse
 * tables of kFormLimit entries or more.
 */
#include "gateway/form_data.h"

#include <algorithm>
#include <string>

#include "base/code_page.h"
#include "base/failure.h"

namespace calendar {

namespace {

// Throws once count reaches kFormLimit, so 32766 fields pass and 32767 throw.
void CheckFieldCount(size_t count) {
  if (count >= kFormLimit) {
    ThrowMalformedRequest("Form data of " + std::to_string(count) + " fields is over the limit of " +
                              std::to_string(kFormLimit - 1),
                          kFailureOverflow);
  }
}

int HexDigit(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

// Value of the (up to) two hex digits at s[pos]; a single digit left at the
// end of s is read alone.
int HexByteAt(TextView s, size_t pos) {
  // Takes at most two characters, one at the very end: "%4" ending s yields 4. A non-hex digit
  // latches value at -1 for the rest of the loop.
  TextView h = pos < s.size() ? s.substr(pos, 2) : TextView();
  int value = 0;
  for (char32_t c : h) {
    int d = HexDigit(c);
    if (d < 0) value = -1;
    if (value >= 0) value = value * 16 + d;
  }
  if (h.empty() || value < 0) {
    std::string shown = ToUtf8(s.substr(pos - 1, 3));
    ThrowMalformedRequest("Bad percent escape \"" + shown + "\" at character " + std::to_string(pos) +
                              " of a form field",
                          kFailureBadEscape);
  }
  return value;
}

bool MarkEscapeAt(TextView s, size_t pos, TextView escape) {
  return s.size() >= pos + 3 && s.substr(pos, 3) == escape;
}

// Half-width katakana widened as the CP932 reading widens them, so that a
// text typed into either form is stored alike.
Text WidenHalfWidthKatakana(const Text& text) {
  constexpr char32_t kFirst = 0xFF61, kLast = 0xFF9F, kVoiced = 0xFF9E, kSemiVoiced = 0xFF9F;
  Text out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c < kFirst || c > kLast) {
      out += c;
      continue;
    }
    // A following U+FF9E or U+FF9F goes to WidenKatakana as the mark and is consumed with the
    // kana. c - kFirst + 0xA1 gives the CP932 byte, e.g. U+FF76 becomes 0xB6.
    const char32_t next = i + 1 < text.size() ? text[i + 1] : 0;
    const char32_t mark = next == kVoiced || next == kSemiVoiced ? next : 0;
    out += WidenKatakana(static_cast<unsigned char>(c - kFirst + 0xA1), mark);
    if (mark) ++i;
  }
  return out;
}

// The UTF-8 reading of escapes: every escape a byte, every other character
// its UTF-8 bytes, the whole read as UTF-8, half-width katakana widened.
Text DecodeUtf8Escapes(TextView s) {
  std::string bytes;
  bytes.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != U'%') {
      AppendUtf8(s.substr(i++, 1), bytes);
    } else if (i + 1 < s.size() && s[i + 1] == U'%') {
      bytes += '%';
      i += 2;
    } else {
      bytes += static_cast<char>(HexByteAt(s, i + 1));
      i += 3;
    }
  }
  // UTF-8 is read only after all bytes are gathered, so a character spread over escapes, such as
  // %E3%81%82, decodes as one.
  return WidenHalfWidthKatakana(FromUtf8(bytes));
}

template <typename Char>
FormCharset DeclaredCharsetOf(std::basic_string_view<Char> text) {
  static constexpr char kName[] = "_charset_=";
  static constexpr char kUtf8[] = "utf-8";
  auto same_ignoring_case = [](std::basic_string_view<Char> part, std::string_view ascii) {
    if (part.size() != ascii.size()) return false;
    for (size_t i = 0; i < part.size(); ++i) {
      char32_t c = static_cast<char32_t>(part[i]);
      if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
      if (c != static_cast<unsigned char>(ascii[i])) return false;
    }
    return true;
  };
  const size_t name_size = sizeof kName - 1;
  size_t start = 0;
  // Letting start reach size still examines an empty last pair after a trailing "&". Only the
  // first _charset_ field decides.
  while (start <= text.size()) {
    size_t end = text.find(static_cast<Char>('&'), start);
    if (end == std::basic_string_view<Char>::npos) end = text.size();
    std::basic_string_view<Char> pair = text.substr(start, end - start);
    if (pair.size() >= name_size && same_ignoring_case(pair.substr(0, name_size), kName)) {
      return same_ignoring_case(pair.substr(name_size), kUtf8) ? FormCharset::kUtf8 : FormCharset::kCp932;
    }
    start = end + 1;
  }
  return FormCharset::kCp932;
}

}  // namespace

FormCharset DeclaredCharset(std::string_view urlencoded) { return DeclaredCharsetOf(urlencoded); }

FormCharset DeclaredCharset(TextView urlencoded) { return DeclaredCharsetOf(urlencoded); }

Text DecodePercentEscapes(TextView s, FormCharset charset) {
  // Escape-free text returns before the length check, so it is never refused for its length.
  if (s.find(U'%') == TextView::npos) return Text(s);
  if (s.size() >= kFormLimit) {
    ThrowMalformedRequest("Form text of " + std::to_string(s.size()) + " characters with escapes is over the limit of " +
                              std::to_string(kFormLimit - 1),
                          kFailureOverflow);
  }
  if (charset == FormCharset::kUtf8) return DecodeUtf8Escapes(s);
  Text result;
  result.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != U'%') {
      result += s[i++];
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == U'%') {
      result += U'%';
      i += 2;
      continue;
    }
    int v = HexByteAt(s, i + 1);
    // Bytes 0x00 to 0x7F are ASCII, and 0xA0 to 0xDF half-width katakana with a following %DE or
    // %DF merged in. Every other byte is taken as a lead byte.
    if (v <= 0x7F) {
      result += static_cast<char32_t>(v);
      i += 3;
    } else if (v >= 0xA0 && v <= 0xDF) {
      char32_t mark = 0;
      if (MarkEscapeAt(s, i + 3, U"%DE")) mark = U'\uFF9E';
      if (MarkEscapeAt(s, i + 3, U"%DF")) mark = U'\uFF9F';
      result += WidenKatakana(static_cast<unsigned char>(v), mark);
      i += mark ? 6 : 3;
    } else if (i + 3 < s.size() && s[i + 3] == U'%') {
      int t = HexByteAt(s, i + 4);
      result += CodePagePair(static_cast<unsigned char>(v), static_cast<unsigned char>(t));
      i += 6;
    } else {
      // Browsers leave a trail byte that is a plain character unescaped.
      int t = i + 3 < s.size() ? CodePageSingleByte(s[i + 3]) : -1;
      if (t < 0) {
        // No single-byte trail follows: the lead stands alone, and whatever
        // follows is decoded on its own.
        result += U'\uFFFD';
        i += 3;
      } else {
        result += CodePagePair(static_cast<unsigned char>(v), static_cast<unsigned char>(t));
        i += 4;
      }
    }
  }
  return result;
}

Text DecodeFormText(TextView text, FormCharset charset) {
  if (text.empty()) return Text();
  Text plus_free(text);
  std::replace(plus_free.begin(), plus_free.end(), U'+', U' ');
  return DecodePercentEscapes(plus_free, charset);
}

void SplitFormPairs(TextView text, FieldTable& table, FormCharset charset) {
  // Entries are counted by "=", so "a=b=c" makes one entry a="b=c" and leaves one empty entry
  // behind when the next search finds no "=".
  size_t k = static_cast<size_t>(std::count(text.begin(), text.end(), U'='));
  if (k == 0) return;
  size_t next = table.size();
  // Checked before the table grows: a body of nothing but "=" would
  // otherwise cost dozens of bytes per character before it is refused.
  CheckFieldCount(next + k);
  table.resize(next + k);
  size_t cursor = 0;
  for (size_t n = 0; n < k; ++n) {
    size_t eq = text.find(U'=', cursor);
    if (eq == TextView::npos) break;
    size_t amp = text.find(U'&', eq);
    if (amp == TextView::npos) amp = text.size();
    FormField& field = table[next + n];
    field.name = DecodeFormText(text.substr(cursor, eq - cursor), charset);
    field.value = DecodeFormText(text.substr(eq + 1, amp - eq - 1), charset);
    cursor = amp + 1;
    if (cursor > text.size()) cursor = text.size();
  }
}

Text FieldValue(const FieldTable& table, TextView name) {
  CheckFieldCount(table.size());
  Text result;
  for (const FormField& field : table) {
    if (!SameIgnoringAsciiCase(field.name, name)) continue;
    // An empty accumulated result is replaced rather than joined: values "" then "x" give "x", but
    // "x" then "" give "x;".
    if (result.empty()) {
      result = field.value;
    } else {
      result += U';';
      result += field.value;
    }
  }
  return result;
}

}  // namespace calendar
