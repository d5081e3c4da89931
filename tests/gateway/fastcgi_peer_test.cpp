#include "gateway/fastcgi_peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/un.h>

#include <cstring>

using namespace calendar;

namespace {

sockaddr_storage Peer(const char* address) {
  sockaddr_storage peer = {};
  if (std::strchr(address, ':')) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(peer);
    v6.sin6_family = AF_INET6;
    EXPECT_EQ(inet_pton(AF_INET6, address, &v6.sin6_addr), 1) << address;
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(peer);
    v4.sin_family = AF_INET;
    EXPECT_EQ(inet_pton(AF_INET, address, &v4.sin_addr), 1) << address;
  }
  return peer;
}

TEST(WebServerAddresses, MatchesIPv4IPv6AndMappedPeersAlike) {
  const struct {
    const char* list;
    const char* peer;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "::ffff:127.0.0.1", true},
      {"::ffff:127.0.0.1", "127.0.0.1", true},
      {"10.0.0.1, 127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"127.0.0.1", "::1", false},
      {"127.0.0.1", "::ffff:127.0.0.2", false},
      {"::1", "::1", true},
      {"0:0::1", "::1", true},
      {"::1", "127.0.0.1", false},
      {"2001:db8::1", "2001:db8::2", false},
      {"", "127.0.0.1", false},
      {"localhost", "127.0.0.1", false},
      {"127.0.0.1/8", "127.0.0.1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WebServerAddresses(c.list).Allows(Peer(c.peer)), c.allowed) << c.list << " / " << c.peer;
  }
  EXPECT_TRUE(WebServerAddresses(std::nullopt).Allows(Peer("192.0.2.1")));
  sockaddr_storage local = {};
  local.ss_family = AF_UNIX;
  EXPECT_TRUE(WebServerAddresses("127.0.0.1").Allows(local));
  EXPECT_EQ(WebServerAddresses("127.0.0.1,localhost, ,::1").invalid(), std::vector<std::string>{"localhost"});
}

}  // namespace
