/*
 * Keeps one page at a time. Resend replays it only when the stored key equals the request's key,
 * and ShowAndKeep clears the old page before capturing a new one through Response::Copy.
 */
#include "board/month_page_cache.h"

#include <utility>

namespace calendar {

bool MonthPageCache::Resend(const MonthPageKey& key, Response& response) const {
  if (!key_ || !(*key_ == key)) return false;
  response.Write(page_);
  return true;
}

void MonthPageCache::ShowAndKeep(MonthPageKey key, Response& response, const std::function<void()>& show) {
  key_.reset();
  std::string().swap(page_);
  Response::Copy copy(response, max_bytes_);
  show();
  if (std::optional<std::string> page = copy.Take()) {
    page_ = std::move(*page);
    key_ = std::move(key);
  }
}

}  // namespace calendar
