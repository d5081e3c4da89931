// The response of a feed: UTF-8 bytes the feed encoded itself, written to the
// request's exchange as they are (not through Response, which writes CP932
// pages), with the validators calendar apps and feed readers poll by.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gateway/request.h"

namespace calendar {

// Sends body with content_type, an ETag of its bytes and, when given,
// last_modified as Last-Modified; or "304 Not Modified" with no body when the
// request's If-None-Match names that ETag (or is "*"), or, without
// If-None-Match, its If-Modified-Since is at or after last_modified.
void SendFeed(const RequestContext& request, std::string_view content_type, const std::string& body,
              std::optional<long long> last_modified);

}  // namespace calendar
