#include "base/code_page.h"

#include "base/cp932_tables.h"

namespace calendar {

namespace {

constexpr uint16_t kNone = 0xFFFF;

// Full-width forms of the half-width bytes 0xA1 to 0xDF, in byte order.
constexpr char32_t kFullWidthKana[] =
    U"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノ"
    U"ハヒフヘホマミムメモヤユヨラリルレロワン゛゜";
static_assert(sizeof kFullWidthKana / sizeof kFullWidthKana[0] == 0xDF - 0xA1 + 2);

constexpr char32_t kHalfVoiced = U'\uFF9E';
constexpr char32_t kHalfSemiVoiced = U'\uFF9F';

// Voiced form of a full-width katakana, or 0 where CP932 has none.
char32_t Voiced(char32_t base) {
  if (base == U'ウ') return U'ヴ';
  if ((base >= U'カ' && base <= U'チ' && (base - U'カ') % 2 == 0) ||
      base == U'ツ' || base == U'テ' || base == U'ト' ||
      (base >= U'ハ' && base <= U'ホ' && (base - U'ハ') % 3 == 0)) {
    return base + 1;
  }
  return 0;
}

char32_t SemiVoiced(char32_t base) {
  return base >= U'ハ' && base <= U'ホ' && (base - U'ハ') % 3 == 0 ? base + 2 : 0;
}

bool IsLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace

char32_t CodePagePair(unsigned char lead, unsigned char trail) {
  uint16_t c = kCp932DoubleByte[lead << 8 | trail];
  return c == kNone ? U'\uFFFD' : c;
}

int CodePageSingleByte(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  if (c > 0xFFFF) return -1;
  uint16_t code = kUnicodeToCp932[c];
  return code <= 0xFF ? code : -1;
}

bool IsCodePageCharacter(char32_t c) {
  if (c < 0x80) return true;
  if (c > 0xFFFF) return false;
  // Every character some sequence decodes to encodes to such a sequence; a
  // character that only encodes (one-way, like U+00A5 to 0x5C) decodes to
  // another.
  uint16_t code = kUnicodeToCp932[c];
  if (code == kNone) return false;
  return (code <= 0xFF ? kCp932SingleByte[code] : kCp932DoubleByte[code]) == c;
}

Text DecodeCodePage(std::string_view bytes) {
  Text out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += b;
      continue;
    }
    if (kCp932SingleByte[b] != kNone) {
      out += kCp932SingleByte[b];
      continue;
    }
    if (!IsLeadByte(b) || i + 1 == bytes.size()) {
      out += U'\uFFFD';
      continue;
    }
    unsigned char trail = static_cast<unsigned char>(bytes[i + 1]);
    uint16_t c = kCp932DoubleByte[b << 8 | trail];
    out += c == kNone ? U'\uFFFD' : static_cast<char32_t>(c);
    if (c != kNone || trail >= 0x80) ++i;
  }
  return out;
}

namespace {

void AppendCodePoint(char32_t c, std::string& out) {
  uint16_t code = c < 0x80 ? static_cast<uint16_t>(c) : c <= 0xFFFF ? kUnicodeToCp932[c] : kNone;
  if (code == kNone) {
    out += "&#";
    AppendDecimal(c, 0, out);
    out += ';';
  } else if (code <= 0xFF) {
    out += static_cast<char>(code);
  } else {
    const char pair[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    out.append(pair, 2);
  }
}

}  // namespace

void EncodeCodePage(TextView text, std::string& out) {
  out.reserve(out.size() + text.size());
  for (char32_t c : text) AppendCodePoint(c, out);
}

void EncodeUtf8AsCodePage(std::string_view utf8, std::string_view line_feed, std::string& out) {
  out.reserve(out.size() + utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    // A run of ASCII other than a line feed is the same bytes in CP932.
    size_t run = i;
    while (run < utf8.size() && static_cast<unsigned char>(utf8[run]) < 0x80 && utf8[run] != '\n') ++run;
    out.append(utf8.data() + i, run - i);
    i = run;
    if (i == utf8.size()) break;
    if (utf8[i] == '\n') {
      out += line_feed;
      ++i;
    } else {
      AppendCodePoint(NextUtf8(utf8, i), out);
    }
  }
}

Text WidenKatakana(unsigned char byte, char32_t mark) {
  if (byte < 0xA1 || byte > 0xDF) return Text(1, U'\uFFFD');
  char32_t base = kFullWidthKana[byte - 0xA1];
  char32_t merged = mark == kHalfVoiced ? Voiced(base) : mark == kHalfSemiVoiced ? SemiVoiced(base) : 0;
  if (merged != 0) return Text(1, merged);
  Text out(1, base);
  if (mark == kHalfVoiced) out += U'゛';
  if (mark == kHalfSemiVoiced) out += U'゜';
  return out;
}

}  // namespace calendar
