#include "base/code_page.h"

#include <algorithm>
#include <charconv>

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

// The longest bytes of one character: a reference, "&#1114111;".
constexpr size_t kMostBytes = 10;

// Writes c's CP932 bytes at out, or its reference where it has none;
// returns how many.
size_t CodePageBytes(char32_t c, char* out) {
  uint16_t code = c < 0x80 ? static_cast<uint16_t>(c) : c <= 0xFFFF ? kUnicodeToCp932[c] : kNone;
  if (code == kNone) {
    out[0] = '&';
    out[1] = '#';
    char* end = std::to_chars(out + 2, out + kMostBytes - 1, static_cast<unsigned long>(c)).ptr;
    *end++ = ';';
    return static_cast<size_t>(end - out);
  }
  if (code <= 0xFF) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  out[0] = static_cast<char>(code >> 8);
  out[1] = static_cast<char>(code & 0xFF);
  return 2;
}

// Writes past the end of a string, sized up front for the common case and
// grown when a piece needs more; trimmed to what was written when done.
class Writer {
 public:
  Writer(std::string& out, size_t expected) : out_(out), at_(out.size()) { out_.resize(at_ + expected); }
  ~Writer() { out_.resize(at_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Room for n bytes now, and still for rest afterwards.
  char* Room(size_t n, size_t rest) {
    if (at_ + n + rest > out_.size()) out_.resize(std::max(at_ + n + rest, out_.size() * 2));
    return out_.data() + at_;
  }
  void Advance(size_t n) { at_ += n; }

 private:
  std::string& out_;
  size_t at_;
};

}  // namespace

void EncodeCodePage(TextView text, std::string& out) {
  char bytes[kMostBytes];
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out.append(bytes, CodePageBytes(c, bytes));
    }
  }
}

void EncodeUtf8AsCodePage(std::string_view utf8, std::string_view line_feed, std::string& out) {
  // A character takes no more CP932 bytes than UTF-8 ones, but for a
  // reference or a line feed, which ask for their own room.
  Writer writer(out, utf8.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    char* at = writer.Room(0, n - i);
    const unsigned char b = bytes[i];
    if (b < 0x80 && b != '\n') {
      *at = static_cast<char>(b);
      writer.Advance(1);
      ++i;
      continue;
    }
    // Kanji and kana, the common case, without the general decoder.
    if ((b & 0xF0) == 0xE0 && i + 2 < n && (bytes[i + 1] & 0xC0) == 0x80 && (bytes[i + 2] & 0xC0) == 0x80) {
      const char32_t c = (b & 0x0Fu) << 12 | (bytes[i + 1] & 0x3Fu) << 6 | (bytes[i + 2] & 0x3Fu);
      const uint16_t code = kUnicodeToCp932[c];
      // Not overlong, not a surrogate, two bytes in CP932.
      if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF) && code > 0xFF && code != kNone) {
        at[0] = static_cast<char>(code >> 8);
        at[1] = static_cast<char>(code & 0xFF);
        writer.Advance(2);
        i += 3;
        continue;
      }
    }
    if (b == '\n') {
      at = writer.Room(line_feed.size(), n - i - 1);
      line_feed.copy(at, line_feed.size());
      writer.Advance(line_feed.size());
      ++i;
      continue;
    }
    const char32_t c = NextUtf8(utf8, i);
    writer.Advance(CodePageBytes(c, writer.Room(kMostBytes, n - i)));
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
