// CP932 conversion both ways.
//   Bytes: decoding, encoding the text and decoding again gives the same text,
//   except that each U+FFFD (a byte sequence that is no character) comes back
//   as the reference "&#65533;".
//   Text (the input read as UTF-32 code points): its encoding decodes to text
//   that encodes to the same bytes again and holds no U+FFFD.
// And the UTF-8 the store holds: bytes that decode without U+FFFD are valid
// UTF-8 and encode back to themselves; text survives a trip through UTF-8.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/code_page.h"
#include "base/text.h"

using namespace calendar;

namespace {

void CheckBytes(std::string_view bytes) {
  const Text text = DecodeCodePage(bytes);
  std::string encoded;
  EncodeCodePage(text, encoded);
  Text expected;
  for (char32_t c : text) {
    if (c == U'\uFFFD') {
      expected += U"&#65533;";
    } else {
      expected += c;
    }
  }
  if (DecodeCodePage(encoded) != expected) std::abort();
}

void CheckText(const uint8_t* data, size_t size) {
  Text text;
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t c;
    std::memcpy(&c, data + i, 4);
    c %= 0x110000;
    // Text never holds surrogates: the program makes it only from decoded
    // bytes and valid UTF-8.
    text += c >= 0xD800 && c <= 0xDFFF ? U'\uFFFD' : static_cast<char32_t>(c);
  }
  if (FromUtf8(ToUtf8(text)) != text) std::abort();
  std::string encoded;
  EncodeCodePage(text, encoded);
  const Text decoded = DecodeCodePage(encoded);
  std::string again;
  EncodeCodePage(decoded, again);
  if (again != encoded || decoded.find(U'\uFFFD') != Text::npos) std::abort();
}

void CheckUtf8(std::string_view bytes) {
  const Text text = FromUtf8(bytes);
  if (text.find(U'\uFFFD') == Text::npos && ToUtf8(text) != bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckText(data, size);
  CheckUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
