// Text as the program processes it: a sequence of Unicode code points.
// Bytes exist only at the edges: CP932 on the wire, UTF-8 in the store.
#pragma once

#include <string>
#include <string_view>

namespace calendar {

using Text = std::u32string;
using TextView = std::u32string_view;

// UTF-8 of text. Every code point below 0x110000 is written; surrogates never
// occur in text the program builds.
std::string ToUtf8(TextView text);

// The same bytes, appended to out.
void AppendUtf8(TextView text, std::string& out);

// Text of UTF-8 bytes; a malformed sequence yields U+FFFD per bad byte.
Text FromUtf8(std::string_view bytes);

// The code point of the UTF-8 sequence at bytes[i] (i < bytes.size()), and i
// moved past it: FromUtf8 one character at a time, for conversions that
// write straight into their output.
char32_t NextUtf8(std::string_view bytes, size_t& i);

// Upper-cases ASCII letters only, as used for case-insensitive names.
char32_t AsciiUpper(char32_t c);

// Whether a and b are equal with ASCII letters' case ignored.
bool SameIgnoringAsciiCase(TextView a, TextView b);

// Decimal digits of n.
Text DecimalText(long long n);

// Appends the ASCII decimal digits of n, zero-padded to at least width of
// them; the same bytes in UTF-8 and CP932.
void AppendDecimal(long long n, int width, std::string& out);

// Decimal digits of n, zero-padded to at least width of them.
Text PaddedNumber(long long n, int width);

}  // namespace calendar
