/*
 * Decides whether a feed request can be answered 304, and writes the feed's header either way.
 * FeedTag hashes the pieces of a feed into its ETag. IsNotModified compares that tag and the
 * last-modified time with the request's validators. BeginFeed writes the status and headers, and
 * tells the caller whether a body may follow.
 */
#include "board/feed_response.h"

#include <cstdint>
#include <cstdio>

#include "board/feed_format.h"

namespace calendar {

namespace {

std::string_view Trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // A blank item gives an empty view, which matches no tag, so "a, ,b" still reads "a" and "b".
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Whether an If-None-Match list names tag; a weak tag ("W/") matches by its
// opaque part, as the comparison for GET asks.
bool NamesTag(std::string_view list, std::string_view tag) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view item = Trimmed(list.substr(0, comma));
    // Without a comma the whole rest is used up, which ends the loop after this item.
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    if (item == "*") return true;
    if (item.substr(0, 2) == "W/") item.remove_prefix(2);
    if (item == tag) return true;
  }
  return false;
}

}  // namespace

bool IsNotModified(const RequestContext& request, const std::string& tag, std::optional<long long> last_modified) {
  // Any other method is never answered 304.
  if (request.REQUEST_METHOD != U"GET" && request.REQUEST_METHOD != U"HEAD") return false;
  // Once If-None-Match is present it alone decides: If-Modified-Since is not read even when no tag
  // matches.
  if (request.HTTP_IF_NONE_MATCH) return NamesTag(*request.HTTP_IF_NONE_MATCH, tag);
  if (!last_modified) return false;
  const std::optional<long long> time = ParseHttpTime(request.HTTP_IF_MODIFIED_SINCE);
  // Equal times count as unchanged. An unparsable If-Modified-Since gives nullopt and a full
  // response.
  return time && *last_modified <= *time;
}

void FeedTag::Add(std::string_view bytes) {
  for (char c : bytes) Mix(static_cast<unsigned char>(c));
  // 0xFF ends each piece so the pieces' boundaries change the hash.
  Mix(0xFF);  // no UTF-8 byte: "ab" then "c" differs from "a" then "bc"
}

void FeedTag::Add(long long number) { Add(std::to_string(number)); }

void FeedTag::Mix(unsigned char byte) {
  hash_ ^= byte;
  // The FNV-1a step: xor the byte in, then multiply by the 64-bit FNV prime, wrapping mod 2^64.
  hash_ *= 1099511628211ULL;
}

std::string FeedTag::Quoted() const {
  char text[24];
  // Sixteen hex digits, two quotes and the terminator make 19 bytes, within the 24 here.
  std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash_));
  return text;
}

bool BeginFeed(const RequestContext& request, Response& response, std::string_view content_type,
               const std::string& tag, std::optional<long long> last_modified) {
  const bool not_modified = IsNotModified(request, tag, last_modified);
  response.HeaderFields(not_modified ? "304 Not Modified" : "200 OK",
                        {{"Content-Type", not_modified ? std::string_view() : content_type},
                         {"ETag", tag},
                         {"Last-Modified", last_modified ? HttpTime(*last_modified) : std::string()},
                         // Stored copies are checked with the board before each use.
                         {"Cache-Control", "no-cache"},
                         {"X-Content-Type-Options", "nosniff"}});
  return !not_modified;
}

}  // namespace calendar
