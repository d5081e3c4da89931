/*
 * Parses the owner's change filters from request fields and turns them back into store queries and
 * links. ReadChangeFilter checks each field and refuses a bad value as a malformed request.
 * StoreFilter gives the store every filter except an address prefix, which Matches tests version
 * by version. QueryFields rebuilds the filters for the next page's link without before, which the
 * caller appends.
 */
#include "board/owner_filter.h"

#include "base/failure.h"
#include "base/iso_time.h"
#include "board/owner_frame.h"
#include "base/calendar_date.h"

namespace calendar {

namespace {

[[noreturn]] void Refuse(const std::string& why) { ThrowMalformedRequest(why, kFailureBadArgument); }

std::optional<Text> NonEmpty(Text value) {
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<long long> WholeNumber(TextView digits) {
  // No more than 18 digits are allowed, so n stays below 10^18 and cannot overflow a long long;
  // for example, "007" gives 7.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  long long n = 0;
  for (char32_t c : digits) {
    if (c < U'0' || c > U'9') return std::nullopt;
    n = n * 10 + (c - U'0');
  }
  return n;
}

std::optional<Text> DayKeyOf(TextView value) {
  Text key(value);
  // An eight-character value gains ".dat", so "20261213" becomes "20261213.dat"; IsDayKey then
  // decides whether it is a day.
  if (key.size() == 8) key += U".dat";
  if (!IsDayKey(key)) return std::nullopt;
  return key;
}

bool ChangeFilter::Matches(const ChangeOrigin& origin) const {
  // The login must match exactly, including case.
  if (login && origin.user != *login) return false;
  // With a prefix, from is not compared as text; the prefix's own Matches decides for the address.
  if (prefix) return prefix->Matches(ToUtf8(origin.address));
  return !from || origin.address == *from;
}

VersionFilter ChangeFilter::StoreFilter() const {
  VersionFilter filter;
  filter.date = day;
  // A prefix's text is not an address, so it is kept out of the store's query.
  if (!prefix) filter.address = from;
  filter.user = login;
  filter.since = since;
  filter.before = before;
  return filter;
}

Text ChangeFilter::QueryFields() const {
  Text fields;
  if (day) fields += U"&day=" + day->substr(0, 8);
  if (from) fields += U"&from=" + QueryEscape(*from);
  if (login) fields += U"&login=" + QueryEscape(*login);
  if (since) fields += U"&since=" + QueryEscape(since_text);
  // _charset_ is added only when some filter was, so the link of an unfiltered listing carries no
  // fields at all.
  if (!fields.empty()) fields += U"&_charset_=UTF-8";
  return fields;
}

ChangeFilter ReadChangeFilter(const FieldTable& fields) {
  ChangeFilter filter;
  if (const Text day = FieldValue(fields, U"day"); !day.empty()) {
    filter.day = DayKeyOf(day);
    if (!filter.day) Refuse("The day is not yyyymmdd");
  }
  filter.from = NonEmpty(FieldValue(fields, U"from"));
  // Only a value holding "/" is parsed as a prefix; a failed parse becomes a 400 with the parser's
  // message.
  if (filter.from && filter.from->find(U'/') != Text::npos) {
    try {
      filter.prefix.emplace(ToUtf8(*filter.from));
    } catch (const Failure& failure) {
      Refuse(failure.what());
    }
  }
  filter.login = NonEmpty(FieldValue(fields, U"login"));
  filter.since_text = FieldValue(fields, U"since");
  if (!filter.since_text.empty()) {
    try {
      filter.since = ParseIsoTime(ToUtf8(filter.since_text));
    } catch (const Failure& failure) {
      Refuse(failure.what());
    }
  }
  if (const Text before = FieldValue(fields, U"before"); !before.empty()) {
    const size_t dot = before.find(U'.');
    // For example, "1765620000.42" gives time 1765620000 and id 42; a value without a dot has no
    // id and is refused.
    const std::optional<long long> time = WholeNumber(TextView(before).substr(0, dot));
    const std::optional<long long> id =
        dot == Text::npos ? std::nullopt : WholeNumber(TextView(before).substr(dot + 1));
    if (!time || !id) Refuse("The page of changes is not time.id");
    filter.before = VersionPosition{*time, *id};
  }
  return filter;
}

}  // namespace calendar
