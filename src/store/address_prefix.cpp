/*
 * Parses an address or CIDR prefix into 16 bytes and a bit count, with IPv4 held as IPv4-mapped
 * IPv6, so that Matches compares both families with one bitwise loop over the leading length_
 * bits. Text that is no address and has no slash stays unparsed and matches only itself.
 */
#include "store/address_prefix.h"

#include <arpa/inet.h>

#include <charconv>
#include <optional>

#include "base/failure.h"

namespace calendar {

namespace {

using Address = std::array<unsigned char, 16>;

constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// The address as 16 bytes, an IPv4 one as IPv4-mapped; and whether it was IPv4.
std::optional<Address> ParseAddress(const std::string& text, bool& ipv4) {
  Address address{};
  std::copy(std::begin(kMappedPrefix), std::end(kMappedPrefix), address.begin());
  // The IPv4 form is written after the 12-byte mapped prefix; when that parse fails, a successful
  // IPv6 parse fills all 16 bytes.
  ipv4 = inet_pton(AF_INET, text.c_str(), address.data() + 12) == 1;
  if (ipv4 || inet_pton(AF_INET6, text.c_str(), address.data()) == 1) return address;
  return std::nullopt;
}

}  // namespace

AddressPrefix::AddressPrefix(const std::string& text) : text_(text) {
  const size_t slash = text.find('/');
  bool ipv4 = false;
  const std::optional<Address> address = ParseAddress(text.substr(0, slash), ipv4);
  if (!address) {
    if (slash != std::string::npos) {
      throw Failure(Failure::Cause::kUsage, "\"" + text + "\" is not an address prefix", kFailureUsage);
    }
    return;
  }
  bits_ = *address;
  parsed_ = true;
  const int width = ipv4 ? 32 : 128;
  int length = width;
  if (slash != std::string::npos) {
    const char* begin = text.data() + slash + 1;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(begin, end, length);
    if (begin == end || error != std::errc() || stop != end || length < 0 || length > width) {
      throw Failure(Failure::Cause::kUsage,
                    "\"" + text + "\" has no prefix length from 0 to " + std::to_string(width), kFailureUsage);
    }
  }
  length_ = length + (128 - width);
}

bool AddressPrefix::Matches(std::string_view address) const {
  if (!parsed_) return address == text_;
  bool ipv4 = false;
  const std::optional<Address> given = ParseAddress(std::string(address), ipv4);
  if (!given) return false;
  for (int bit = 0; bit < length_; ++bit) {
    // Bits are taken from each byte's high end first, the order in which network addresses are
    // written.
    const unsigned mask = 0x80u >> (bit % 8);
    if ((((*given)[bit / 8] ^ bits_[bit / 8]) & mask) != 0) return false;
  }
  return true;
}

}  // namespace calendar
