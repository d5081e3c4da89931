// Which peers may send a FastCGI process requests: FCGI_WEB_SERVER_ADDRS,
// when set, lists the web servers' addresses, comma-separated (IPv4 or
// IPv6); a peer over TCP or TCP6 is answered only when its address is
// listed, an IPv4 peer seen as an IPv4-mapped IPv6 address included. Peers
// over a Unix-domain socket are always answered.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calendar {

class WebServerAddresses {
 public:
  // Parses list, the variable's value; nullopt (the variable unset) allows
  // every peer. Entries that are no address are kept in invalid() and match
  // nothing.
  explicit WebServerAddresses(std::optional<std::string_view> list);

  bool Allows(const sockaddr_storage& peer) const;

  const std::vector<std::string>& invalid() const { return invalid_; }

 private:
  bool restricted_ = false;
  std::vector<in6_addr> allowed_;  // IPv4 entries as IPv4-mapped addresses
  std::vector<std::string> invalid_;
};

}  // namespace calendar
