/*
 * Decodes stored Jet text into Text. Jet4 values become UTF-16 code units, read two bytes at a
 * time or, after an FF FE marker, expanded from one-byte runs. JoinSurrogates then turns those
 * units into characters. Jet3 bytes go to the board's CP932 decoder or to an iconv converter to
 * UTF-32LE, whose output is assembled four bytes per character.
 */
#include "admin/access/jet_text.h"

#include <iconv.h>

#include <cerrno>
#include <string>

#include "admin/admin_failure.h"
#include "base/code_page.h"
#include "base/failure.h"

namespace calendar {

namespace {

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Text of UTF-16 code units; a unit that is not part of a pair becomes U+FFFD.
Text JoinSurrogates(const std::u16string& units) {
  Text out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      out += 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      out += U'\uFFFD';
    } else {
      out += u;
    }
  }
  return out;
}

class Iconv {
 public:
  // The converter name is "CP" plus the number, such as CP1252; iconv_open reports failure by
  // returning (iconv_t)-1.
  explicit Iconv(int code_page) : cd_(iconv_open("UTF-32LE", ("CP" + std::to_string(code_page)).c_str())) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw Failure(Failure::Cause::kBadInput,
                    "code page " + std::to_string(code_page) + " is not known to iconv", kFailureBadInput);
    }
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  Text Decode(std::string_view bytes) {
    Text out;
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    while (in_left > 0) {
      char buffer[1024];
      char* out_p = buffer;
      size_t out_left = sizeof buffer;
      // iconv advances in and out_p past what it converted; E2BIG only means the buffer is full,
      // so the loop empties it and calls again.
      size_t rc = iconv(cd_, &in, &in_left, &out_p, &out_left);
      int error = errno;
      // Only whole four-byte little-endian units are assembled into characters.
      for (char* p = buffer; p + 4 <= out_p; p += 4) {
        auto byte = [p](int k) { return static_cast<char32_t>(static_cast<unsigned char>(p[k])); };
        out += byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
      }
      // On an unmapped or truncated sequence, one input byte is replaced and skipped and the shift
      // state is reset, so decoding resumes at the next byte.
      if (rc == static_cast<size_t>(-1) && error != E2BIG) {
        out += U'\uFFFD';  // EILSEQ or an incomplete last sequence
        ++in;
        --in_left;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

Text DecodeJet4Text(std::string_view stored) {
  std::u16string units;
  units.reserve(stored.size());
  auto unit = [&stored](size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(stored[i]) |
                                 static_cast<unsigned char>(stored[i + 1]) << 8);
  };
  bool odd_byte = false;
  if (stored.size() >= 2 && stored[0] == '\xFF' && stored[1] == '\xFE') {
    bool compressed = true;
    size_t i = 2;
    while (i < stored.size()) {
      // Runs start compressed: FF FE 41 00 42 30 gives 'A', then the 00 switches modes and 42 30
      // becomes the unit 0x3042.
      if (stored[i] == '\0') {
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        units += static_cast<char16_t>(static_cast<unsigned char>(stored[i]));
        ++i;
      } else if (i + 1 < stored.size()) {
        units += unit(i);
        i += 2;
      } else {
        odd_byte = true;
        ++i;
      }
    }
  } else {
    // Without the marker, a trailing odd byte is dropped here and replaced by U+FFFD after
    // joining.
    for (size_t i = 0; i + 1 < stored.size(); i += 2) units += unit(i);
    odd_byte = stored.size() % 2 != 0;
  }
  Text text = JoinSurrogates(units);
  if (odd_byte) text += U'\uFFFD';
  return text;
}

Text DecodeJet3Text(std::string_view stored, int code_page) {
  // Page 932 never reaches iconv; DecodeCodePage takes no page argument.
  if (code_page == 932) return DecodeCodePage(stored);
  return Iconv(code_page).Decode(stored);
}

}  // namespace calendar
