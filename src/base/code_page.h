// Conversion between text and Microsoft code page 932 (Shift-JIS with the NEC
// and IBM extensions), using tables generated from iconv "CP932".
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace calendar {

// Text of CP932 bytes. A pair that is not a character, a lone lead byte and an
// unassigned single byte each decode to U+FFFD; an ASCII byte after a lead
// byte that does not pair with it is decoded on its own.
Text DecodeCodePage(std::string_view bytes);

// CP932 bytes of text, appended to out. A character with no CP932 form is
// written as a decimal numeric character reference ("&#128512;").
void EncodeCodePage(TextView text, std::string& out);

// EncodeCodePage of FromUtf8(utf8) with each line feed written as line_feed
// (bytes as they are), in one pass with no text in between.
void EncodeUtf8AsCodePage(std::string_view utf8, std::string_view line_feed, std::string& out);

// The character whose CP932 bytes are lead, trail; U+FFFD when the pair is
// not a character.
char32_t CodePagePair(unsigned char lead, unsigned char trail);

// Whether some CP932 byte sequence decodes to c: a character a Shift-JIS form
// carries as bytes, never as a reference.
bool IsCodePageCharacter(char32_t c);

// The single byte that encodes c, or -1 when c has no one-byte CP932 form.
int CodePageSingleByte(char32_t c);

// Full-width form of the half-width katakana byte 0xA1-0xDF (0xA0 yields
// U+FFFD). mark is 0, or U+FF9E / U+FF9F for a voiced / semi-voiced sound
// mark that follows: it merges into one character where CP932 has one
// ("ｶﾞ" -> "ガ"), otherwise the full-width mark follows the widened base.
Text WidenKatakana(unsigned char byte, char32_t mark);

}  // namespace calendar
