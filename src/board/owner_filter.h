// The filters of the owner's listing of changes and of a revert by time,
// read from a request's fields. A value that does not parse is a malformed
// request (400), never ignored.
#pragma once

#include <functional>
#include <optional>

#include "base/text.h"
#include "gateway/form_data.h"
#include "store/address_prefix.h"
#include "store/store.h"

namespace calendar {

struct ChangeFilter {
  std::optional<Text> day;   // a DayKey
  std::optional<Text> from;  // an address, or a prefix with "/"
  std::optional<Text> login;
  std::optional<long long> since;         // seconds; "since" in the site's zone
  Text since_text;                        // as given: "2026-12-13T10:00"
  std::optional<VersionPosition> before;  // for the older pages

  // Whether version's origin matches from and login.
  bool Matches(const ChangeOrigin& origin) const;
  // The listing's store filter: all but a prefix, which Matches checks.
  VersionFilter StoreFilter() const;
  // The filters as query-string fields ("&day=..."), before left out.
  Text QueryFields() const;

  std::optional<AddressPrefix> prefix;  // from, when it holds "/"
};

// The filters of fields: "day", "from", "login", "since", "before".
ChangeFilter ReadChangeFilter(const FieldTable& fields);

// The number digits (ASCII, at most 18 of them) write; empty for anything else.
std::optional<long long> WholeNumber(TextView digits);

// A DayKey from "20261213.dat" or "20261213"; empty when it is neither.
std::optional<Text> DayKeyOf(TextView value);

}  // namespace calendar
