// The last month page a process showed, sent again byte for byte while
// nothing it was made from changed: the month, the page's address
// (SCRIPT_NAME), the site's settings, the feed links, and the store's stamp
// (which opening of it, and its content). A FastCGI process serves the same
// month over and over; a CGI process never comes back, so it only pays for
// one copy. A page larger than the cap is not kept, so the copy costs at most
// the cap's memory.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "board/board_store.h"
#include "board/feeds.h"
#include "gateway/response.h"
#include "site/settings_file.h"
#include "base/calendar_date.h"

namespace calendar {

// The largest month page kept, in bytes (a month of 31 two-line entries is
// about 11 KiB).
inline constexpr size_t kMonthPageCacheBytes = 256 * 1024;

struct MonthPageKey {
  CalendarMonth month;
  Text script_name;
  SiteSettings site;
  FeedLinks feed_links;  // made of the request's SERVER_NAME, SERVER_PORT and HTTPS
  BoardStore::Stamp store;

  bool operator==(const MonthPageKey&) const = default;
};

class MonthPageCache {
 public:
  explicit MonthPageCache(size_t max_bytes = kMonthPageCacheBytes) : max_bytes_(max_bytes) {}

  // Sends the page kept for key through response, when there is one; returns
  // whether it did.
  bool Resend(const MonthPageKey& key, Response& response) const;

  // Runs show, which writes a month page through response, and keeps a copy
  // for key when it is no larger than the cap. The page kept before is
  // dropped first; a show that throws keeps nothing.
  void ShowAndKeep(MonthPageKey key, Response& response, const std::function<void()>& show);

  // Whether a page is kept.
  bool Holds() const { return key_.has_value(); }

 private:
  size_t max_bytes_;
  std::optional<MonthPageKey> key_;
  std::string page_;
};

}  // namespace calendar
