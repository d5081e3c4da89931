/*
 * Converts between the program's code-point text and UTF-8 bytes, and formats numbers as ASCII
 * digits. AppendUtf8 does the encoding that ToUtf8 wraps. NextUtf8 decodes one sequence at a time,
 * and FromUtf8 loops it over a whole buffer. The decimal helpers all go through AppendDecimal,
 * whose bytes are plain ASCII and so widen to code points one for one.
 */
#include "base/text.h"

#include <charconv>

namespace calendar {

std::string ToUtf8(TextView text) {
  std::string out;
  out.reserve(text.size());
  AppendUtf8(text, out);
  return out;
}

void AppendUtf8(TextView text, std::string& out) {
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes cover code points up to U+FFFF. U+3042 gives 0xE3 (top bits 3), 0x81 (middle
      // bits 0x01) and 0x82 (low bits 0x02).
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

char32_t NextUtf8(std::string_view bytes, size_t& i) {
  unsigned char b = static_cast<unsigned char>(bytes[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  // Continuation bytes 0x80-0xBF cannot lead a sequence. 0xC0 and 0xC1 could only start overlong
  // forms, and 0xF5 and up only values past U+10FFFF, so each of these gives -1.
  int extra = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
  char32_t c = extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  // The whole sequence must lie within bytes; its last byte is at i + extra.
  bool ok = extra > 0 && i + extra < bytes.size();
  for (int k = 1; ok && k <= extra; ++k) {
    unsigned char t = static_cast<unsigned char>(bytes[i + k]);
    if ((t & 0xC0) != 0x80) ok = false;
    c = (c << 6) | (t & 0x3F);
  }
  // Reject overlong forms, surrogates and values past U+10FFFF.
  if (ok && ((extra == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
             (extra == 3 && (c < 0x10000 || c > 0x10FFFF)))) {
    ok = false;
  }
  if (!ok) {
    // Only the bad lead byte is consumed, so a valid character after a cut-off sequence is still
    // read.
    ++i;
    return U'\uFFFD';
  }
  i += extra + 1;
  return c;
}

Text FromUtf8(std::string_view bytes) {
  Text out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) out += NextUtf8(bytes, i);
  return out;
}

char32_t AsciiUpper(char32_t c) { return c >= U'a' && c <= U'z' ? c - 32 : c; }

bool SameIgnoringAsciiCase(TextView a, TextView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

Text DecimalText(long long n) {
  std::string digits;
  AppendDecimal(n, 0, digits);
  return Text(digits.begin(), digits.end());
}

Text PaddedNumber(long long n, int width) {
  std::string digits;
  AppendDecimal(n, width, digits);
  return Text(digits.begin(), digits.end());
}

void AppendDecimal(long long n, int width, std::string& out) {
  // 24 bytes hold the longest long long, which is 20 characters with its sign, so to_chars cannot
  // run out of room.
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, n);
  const long long length = end.ptr - digits;
  // Padding applies only to non-negative n: 7 at width 2 gives "07", while -7 is written as it is.
  if (n >= 0 && length < width) out.append(static_cast<size_t>(width - length), '0');
  out.append(digits, end.ptr);
}

}  // namespace calendar
