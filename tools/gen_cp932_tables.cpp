// Writes the CP932 conversion tables as C++ source, taking every mapping from
// the C library's iconv "CP932" converter so that run time needs no iconv.
//
//   gen_cp932_tables OUTPUT.cpp
//
// Tables written:
//   kCp932SingleByte[256]   byte -> code point, 0xFFFF where the byte is not
//                           a character on its own
//   kCp932DoubleByte[65536] (lead << 8 | trail) -> code point, 0xFFFF where
//                           the pair is not a character
//   kUnicodeToCp932[65536]  BMP code point -> code (one byte as 0x00XX, two as
//                           lead << 8 | trail), 0xFFFF where it has none
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint16_t kNone = 0xFFFF;

iconv_t OpenOrDie(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::perror("iconv_open");
    std::exit(1);
  }
  return cd;
}

// Converts in[0..in_len) in one call; returns the output length or -1.
long Convert(iconv_t cd, const char* in, size_t in_len, char* out, size_t out_cap) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in_p = const_cast<char*>(in);
  char* out_p = out;
  size_t in_left = in_len, out_left = out_cap;
  if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<size_t>(-1) || in_left != 0) {
    return -1;
  }
  // Flush any pending shift state; CP932 has none, but a stateful result is rejected.
  if (iconv(cd, nullptr, nullptr, &out_p, &out_left) == static_cast<size_t>(-1)) return -1;
  return static_cast<long>(out_cap - out_left);
}

// Decodes one CP932 byte sequence to exactly one BMP code point, or kNone.
uint16_t DecodeOne(iconv_t to_utf32, const unsigned char* bytes, size_t n) {
  uint32_t out[4];
  long len = Convert(to_utf32, reinterpret_cast<const char*>(bytes), n,
                     reinterpret_cast<char*>(out), sizeof out);
  if (len != 4 || out[0] > 0xFFFE) return kNone;
  return static_cast<uint16_t>(out[0]);
}

void WriteTable(FILE* f, const char* decl, const std::vector<uint16_t>& table) {
  std::fprintf(f, "%s = {\n", decl);
  for (size_t i = 0; i < table.size(); ++i) {
    std::fprintf(f, "0x%04X,%s", table[i], (i % 16 == 15) ? "\n" : "");
  }
  std::fprintf(f, "};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
    return 2;
  }
  iconv_t to_utf32 = OpenOrDie("UTF-32LE", "CP932");
  iconv_t from_utf32 = OpenOrDie("CP932", "UTF-32LE");

  std::vector<uint16_t> single(256, kNone), pair(65536, kNone), reverse(65536, kNone);
  for (int b = 0; b < 256; ++b) {
    unsigned char byte = static_cast<unsigned char>(b);
    single[b] = DecodeOne(to_utf32, &byte, 1);
  }
  for (int code = 0x8000; code < 0x10000; ++code) {
    unsigned char bytes[2] = {static_cast<unsigned char>(code >> 8),
                              static_cast<unsigned char>(code & 0xFF)};
    if (single[bytes[0]] != kNone) continue;  // a character on its own is never a lead byte
    pair[code] = DecodeOne(to_utf32, bytes, 2);
  }
  for (uint32_t cp = 0; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    unsigned char out[8];
    long len = Convert(from_utf32, reinterpret_cast<const char*>(&cp), 4,
                       reinterpret_cast<char*>(out), sizeof out);
    if (len == 1) reverse[cp] = out[0];
    if (len == 2) reverse[cp] = static_cast<uint16_t>(out[0] << 8 | out[1]);
  }
  if (reverse[0] != 0 || single[0] != 0) {
    std::fprintf(stderr, "iconv CP932 does not map NUL to itself\n");
    return 1;
  }

  FILE* f = std::fopen(argv[1], "w");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(f, "// Generated at build time from iconv \"CP932\"; do not edit.\n");
  std::fprintf(f, "#include \"base/cp932_tables.h\"\n\nnamespace calendar {\n\n");
  WriteTable(f, "const uint16_t kCp932SingleByte[256]", single);
  WriteTable(f, "const uint16_t kCp932DoubleByte[65536]", pair);
  WriteTable(f, "const uint16_t kUnicodeToCp932[65536]", reverse);
  std::fprintf(f, "}  // namespace calendar\n");
  if (std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  iconv_close(to_utf32);
  iconv_close(from_utf32);
  return 0;
}
