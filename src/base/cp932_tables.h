// CP932 conversion tables, generated at build time from iconv "CP932".
// 0xFFFF marks "no mapping" in every table.
#pragma once

#include <cstdint>

namespace calendar {

// Byte -> code point for bytes that are characters on their own.
extern const uint16_t kCp932SingleByte[256];
// (lead << 8 | trail) -> code point for valid double-byte characters.
extern const uint16_t kCp932DoubleByte[65536];
// BMP code point -> CP932 code: 0x00XX for one byte, lead << 8 | trail for two.
extern const uint16_t kUnicodeToCp932[65536];

}  // namespace calendar
