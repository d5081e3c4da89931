// The --from of "revert --since": one client address or an address prefix in
// CIDR form (192.0.2.0/24, 2001:db8::/64), matched against the addresses the
// history records.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace calendar {

class AddressPrefix {
 public:
  // Throws a usage Failure (kFailureUsage) for a prefix length out of range
  // or a prefix whose address does not parse. Text that is no address and
  // has no "/" matches only itself.
  explicit AddressPrefix(const std::string& text);

  // Whether address lies in the prefix, bit by bit; an IPv4-mapped IPv6
  // address is its IPv4 form.
  bool Matches(std::string_view address) const;

 private:
  std::string text_;
  bool parsed_ = false;
  std::array<unsigned char, 16> bits_{};  // IPv4 as ::ffff:a.b.c.d
  int length_ = 0;                        // in bits of the 16 bytes
};

}  // namespace calendar
