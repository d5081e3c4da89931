#include "base/code_page.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <optional>

#include "support/test_text.h"

using namespace calendar;

namespace {

std::string Encode(const Text& text) {
  std::string out;
  EncodeCodePage(text, out);
  return out;
}

// What iconv makes of bytes in one direction, or nullopt when it refuses.
std::optional<std::string> Iconv(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  std::string out(16, '\0');
  char* in_p = const_cast<char*>(in.data());
  char* out_p = out.data();
  size_t in_left = in.size(), out_left = out.size();
  size_t rc = iconv(cd, &in_p, &in_left, &out_p, &out_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || in_left != 0) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

TEST(CodePage, DecodesCp932NotPlainShiftJis) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"\x5C\x7E", "\\~"},           // backslash and tilde, not yen and overline
      {"\x81\x60", "～"},            // U+FF5E, not the wave dash U+301C
      {"\x87\x40", "①"},            // NEC special characters
      {"\xED\x40\xFA\x5C", "纊纊"},  // NEC-selected and IBM codes of one kanji
      {"\x82\xA0\xB6", "あｶ"},      // half-width katakana stays narrow here
      {"\xA0", "\uFFFD"},            // unassigned single byte
      {"\x80\xFD", "\uFFFD\uFFFD"},  // bytes that are neither characters nor leads
      {"\x82", "\uFFFD"},            // lead byte at the end
      {"\x85\x80", "\uFFFD"},        // pair that is no character
      {"\x85\x40", "\uFFFD@"},       // an ASCII byte that does not pair stands alone
      {"\x82<b", "\uFFFD<b"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeCodePage(c.bytes), T(c.text)) << c.text;
}

TEST(CodePage, EncodesAsIconvDoesAndReferencesTheRest) {
  EXPECT_EQ(Encode(T("あｶ①～\\~")), std::string("\x82\xA0\xB6\x87\x40\x81\x60\\~"));
  EXPECT_EQ(Encode(T("∵¬")), "\x81\xE6\x81\xCA");  // two codes each: the ones iconv picks
  EXPECT_EQ(Encode(T("a😀é")), "a&#128512;&#233;");
  EXPECT_EQ(Encode(Text(1, U'\0')), std::string(1, '\0'));
}

// Every code point and every byte pair converts exactly as iconv "CP932" does.
TEST(CodePage, TablesMatchIconvEverywhere) {
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string utf32(reinterpret_cast<const char*>(&c), 4);
    std::optional<std::string> expected = Iconv("CP932", "UTF-32LE", utf32);
    std::string got = Encode(Text(1, c));
    if (expected) {
      ASSERT_EQ(got, *expected) << "U+" << std::hex << static_cast<unsigned>(c);
    } else {
      ASSERT_EQ(got, "&#" + std::to_string(c) + ";") << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
      std::optional<std::string> utf32 = Iconv("UTF-32LE", "CP932", bytes);
      char32_t expected = U'\uFFFD';
      if (utf32 && utf32->size() == 4) std::memcpy(&expected, utf32->data(), 4);
      ASSERT_EQ(CodePagePair(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)), expected)
          << std::hex << lead << " " << trail;
    }
  }
}

// Straight from UTF-8, the bytes are those of decoding the UTF-8 and then
// encoding the text, malformed sequences and characters without a CP932
// form included; only line feeds become what the caller asks.
TEST(CodePage, EncodesUtf8AsDecodingThenEncodingWould) {
  const std::string cases[] = {
      "",
      "plain ASCII",
      "\xE4\xB8\x80\xEF\xBD\xB1\xE2\x91\xA0\xC2\xA5~",  // kanji, half-width katakana, NEC extension, U+00A5
      "\xF0\x9F\x98\x80 \xC2\xA0",                        // no CP932 form: references
      std::string("a\0b", 3),                                  // NUL
      "\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE4\xB8 \x80 \xFF",  // overlong, surrogate, past U+10FFFF, cut short
      "\xE4\xB8",                                             // cut short at the end
  };
  for (const std::string& utf8 : cases) {
    std::string expected = "<";
    EncodeCodePage(FromUtf8(utf8), expected);
    std::string bytes = "<";
    EncodeUtf8AsCodePage(utf8, "\n", bytes);
    EXPECT_EQ(bytes, expected) << utf8;
  }
  std::string bytes;
  EncodeUtf8AsCodePage("a\r\nb\nc\r\n\n", "<BR>", bytes);
  EXPECT_EQ(bytes, "a\r<BR>b<BR>c\r<BR><BR>");
}

TEST(CodePage, WidensHalfWidthKatakana) {
  struct Case {
    unsigned char byte;
    char32_t mark;
    std::string text;
  } cases[] = {
      {0xB6, 0, "カ"},       {0xB6, U'\uFF9E', "ガ"}, {0xCA, U'\uFF9F', "パ"}, {0xCE, U'\uFF9E', "ボ"},
      {0xB3, U'\uFF9E', "ヴ"}, {0xC2, U'\uFF9E', "ヅ"}, {0xA1, 0, "。"},         {0xB0, 0, "ー"},
      {0xDD, 0, "ン"},       {0xDE, 0, "゛"},         {0xDF, 0, "゜"},
      // No merged character: the full-width mark follows the base.
      {0xDC, U'\uFF9E', "ワ゛"}, {0xB1, U'\uFF9F', "ア゜"}, {0xB6, U'\uFF9F', "カ゜"}, {0xDE, U'\uFF9E', "゛゛"},
      {0xA0, 0, "\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(WidenKatakana(c.byte, c.mark), T(c.text)) << c.text;

  // Whatever the byte and mark, the result has a CP932 form.
  for (int byte = 0xA1; byte <= 0xDF; ++byte) {
    for (char32_t mark : {U'\0', U'\uFF9E', U'\uFF9F'}) {
      EXPECT_EQ(Encode(WidenKatakana(static_cast<unsigned char>(byte), mark)).find("&#"), std::string::npos) << byte;
    }
  }
}

}  // namespace

namespace {

// The characters some byte sequence decodes to, found by decoding every one-
// and two-byte sequence.
TEST(CodePage, CodePageCharactersAreExactlyWhatSomeSequenceDecodesTo) {
  std::vector<bool> decoded(0x110000, false);
  for (int b = 0; b < 256; ++b) {
    for (char32_t c : DecodeCodePage(std::string(1, static_cast<char>(b)))) decoded[c] = true;
    for (int t = 0; t < 256; ++t) {
      char32_t c = CodePagePair(static_cast<unsigned char>(b), static_cast<unsigned char>(t));
      if (c != U'\uFFFD') decoded[c] = true;
    }
  }
  decoded[0xFFFD] = false;  // what a byte that is no character becomes
  for (char32_t c = 0; c < 0x110000; ++c) ASSERT_EQ(IsCodePageCharacter(c), decoded[c]) << static_cast<long>(c);
  EXPECT_FALSE(IsCodePageCharacter(0xA5));  // encodes to 0x5C, which decodes to U+005C
}

}  // namespace
