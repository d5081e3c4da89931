// The response of a feed: UTF-8 bytes the feed encoded itself, written as
// they are (Response::Write), with the validators calendar apps and feed
// readers poll by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/request.h"
#include "gateway/response.h"

namespace calendar {

// A strong entity tag: a hash of the pieces it is given, each apart, of the
// feed itself or of everything the feed is made of.
class FeedTag {
 public:
  void Add(std::string_view bytes);
  void Add(long long number);
  // The tag as a header writes it, in double quotes.
  std::string Quoted() const;

 private:
  void Mix(unsigned char byte);

  uint64_t hash_ = 14695981039346656037ULL;  // FNV-1a
};

// Whether the request's validators match tag and last_modified, as BeginFeed
// decides: then it answers 304.
bool IsNotModified(const RequestContext& request, const std::string& tag, std::optional<long long> last_modified);

// Writes the header of a feed of content_type with the ETag tag and, when
// given, last_modified as Last-Modified. Returns false, having written
// "304 Not Modified", when the request's If-None-Match names tag (or is
// "*"), or, without If-None-Match, its If-Modified-Since is at or after
// last_modified: then no body may follow. Otherwise the body follows through
// response.Write.
bool BeginFeed(const RequestContext& request, Response& response, std::string_view content_type,
               const std::string& tag, std::optional<long long> last_modified);

}  // namespace calendar
