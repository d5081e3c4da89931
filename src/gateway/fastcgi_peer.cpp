/*
 * Decides which connecting peers a FastCGI process answers. The constructor parses a
 * comma-separated list, trimming blanks and tabs, into 16-byte IPv6 form, with IPv4 entries stored
 * as IPv4-mapped addresses. Allows brings each accepted peer's address into the same form and
 * compares it byte for byte. So an IPv4 entry matches both a plain IPv4 peer and that peer seen
 * over IPv6 as ::ffff:a.b.c.d.
 */
#include "gateway/fastcgi_peer.h"

#include <arpa/inet.h>

#include <cstring>

namespace calendar {

namespace {

in6_addr Mapped(const in_addr& v4) {
  in6_addr mapped = {};
  mapped.s6_addr[10] = 0xff;
  mapped.s6_addr[11] = 0xff;
  std::memcpy(&mapped.s6_addr[12], &v4, 4);
  return mapped;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

WebServerAddresses::WebServerAddresses(std::optional<std::string_view> list) {
  // Unset leaves restricted_ false, so every peer passes. A set but empty list makes restricted_
  // true with no entries, so only Unix-domain peers pass.
  if (!list) return;
  restricted_ = true;
  std::string_view rest = *list;
  for (;;) {
    const size_t comma = rest.find(',');
    const std::string entry(Trimmed(rest.substr(0, comma)));
    in_addr v4;
    in6_addr v6;
    if (inet_pton(AF_INET, entry.c_str(), &v4) == 1) {
      allowed_.push_back(Mapped(v4));
    } else if (inet_pton(AF_INET6, entry.c_str(), &v6) == 1) {
      allowed_.push_back(v6);
    } else if (!entry.empty()) {
      invalid_.push_back(entry);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

bool WebServerAddresses::Allows(const sockaddr_storage& peer) const {
  if (!restricted_ || peer.ss_family == AF_UNIX) return true;
  in6_addr address;
  if (peer.ss_family == AF_INET) {
    address = Mapped(reinterpret_cast<const sockaddr_in&>(peer).sin_addr);
  } else if (peer.ss_family == AF_INET6) {
    address = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
  } else {
    return false;
  }
  for (const in6_addr& allowed : allowed_) {
    if (std::memcmp(&allowed, &address, sizeof address) == 0) return true;
  }
  return false;
}

}  // namespace calendar
