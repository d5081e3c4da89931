/*
 * Tests AddressPrefix, built from text as an IPv4 or IPv6 address with an optional /length.
 * Matches compares an address's leading bits with that prefix. IPv4-mapped IPv6 addresses match
 * IPv4 prefixes and the reverse. A prefix without a length is a single address, and text that is
 * not an address matches only identical text.
 */
#include "store/address_prefix.h"

#include <gtest/gtest.h>

#include "base/failure.h"

using namespace calendar;

TEST(AddressPrefix, MatchesBitsOfEitherFamily) {
  const struct {
    const char* prefix;
    const char* address;
    bool matches;
  } cases[] = {
      {"2001:db8::/64", "2001:db8::1", true},
      {"2001:db8::/64", "2001:db8:0:0:ffff::9", true},
      {"2001:db8::/64", "2001:0DB8:0000::1", true},  // another spelling of it
      {"2001:db8::/64", "2001:db8:0:1::1", false},
      {"192.0.2.0/24", "192.0.2.200", true},
      {"192.0.2.0/24", "192.0.3.1", false},
      {"192.0.2.0/24", "::ffff:192.0.2.7", true},  // IPv4-mapped
      {"::ffff:192.0.2.0/120", "192.0.2.7", true},
      {"192.0.2.128/25", "192.0.2.127", false},
      {"192.0.2.128/25", "192.0.2.129", true},
      {"192.0.2.0/24", "2001:db8::1", false},
      {"192.0.2.1", "192.0.2.1", true},  // one address, as before
      {"192.0.2.1", "192.0.2.2", false},
      {"2001:db8::1", "2001:db8:0::1", true},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "2001:db8::1", false},
      {"192.0.2.0/24", "unknown", false},
      {"unknown", "unknown", true},  // not an address: the text itself
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddressPrefix(c.prefix).Matches(c.address), c.matches) << c.prefix << " " << c.address;
  }
}

TEST(AddressPrefix, RefusesABadPrefix) {
  // Refused here are lengths past 32 or 128 bits, a missing, non-numeric or negative length, and a
  // host name with a length.
  for (const char* bad : {"192.0.2.0/33", "2001:db8::/129", "192.0.2.0/", "192.0.2.0/x", "192.0.2.0/-1", "host/24"}) {
    EXPECT_THROW(AddressPrefix{bad}, Failure) << bad;
  }
}
