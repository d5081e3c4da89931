#include "board/feed_response.h"

#include <cstdint>
#include <cstdio>

#include "board/feed_format.h"

namespace calendar {

namespace {

std::string_view Trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Whether an If-None-Match list names tag; a weak tag ("W/") matches by its
// opaque part, as the comparison for GET asks.
bool NamesTag(std::string_view list, std::string_view tag) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view item = Trimmed(list.substr(0, comma));
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    if (item == "*") return true;
    if (item.substr(0, 2) == "W/") item.remove_prefix(2);
    if (item == tag) return true;
  }
  return false;
}

}  // namespace

bool IsNotModified(const RequestContext& request, const std::string& tag, std::optional<long long> last_modified) {
  if (request.REQUEST_METHOD != U"GET" && request.REQUEST_METHOD != U"HEAD") return false;
  if (const char* list = request.exchange.Variable("HTTP_IF_NONE_MATCH")) return NamesTag(list, tag);
  const char* since = request.exchange.Variable("HTTP_IF_MODIFIED_SINCE");
  if (!since || !last_modified) return false;
  const std::optional<long long> time = ParseHttpTime(since);
  return time && *last_modified <= *time;
}

void FeedTag::Add(std::string_view bytes) {
  for (char c : bytes) Mix(static_cast<unsigned char>(c));
  Mix(0xFF);  // no UTF-8 byte: "ab" then "c" differs from "a" then "bc"
}

void FeedTag::Add(long long number) { Add(std::to_string(number)); }

void FeedTag::Mix(unsigned char byte) {
  hash_ ^= byte;
  hash_ *= 1099511628211ULL;
}

std::string FeedTag::Quoted() const {
  char text[24];
  std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash_));
  return text;
}

bool BeginFeed(const RequestContext& request, std::string_view content_type, const std::string& tag,
               std::optional<long long> last_modified) {
  const bool not_modified = IsNotModified(request, tag, last_modified);
  std::string header = not_modified ? "Status: 304 Not Modified\r\n" : "Status: 200 OK\r\n";
  if (!not_modified) header += "Content-Type: " + std::string(content_type) + "\r\n";
  header += "ETag: " + tag + "\r\n";
  if (last_modified) header += "Last-Modified: " + HttpTime(*last_modified) + "\r\n";
  // Stored copies are checked with the board before each use.
  header += "Cache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\n\r\n";
  request.exchange.Write(header);
  return !not_modified;
}

}  // namespace calendar
