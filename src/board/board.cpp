// Routes a request to one of the board's pages by the first field that holds
// a key of the right shape. A save is taken only by POST from the board's own
// pages.
#include "board/board.h"
#include "board/owner_access.h"
#include "board/owner_pages.h"
#include "board/pages.h"
#include "board/save_guard.h"
#include "board/view.h"
#include "gateway/form_data.h"
#include "site/time_zone.h"
#include "base/calendar_date.h"
#include "base/executable_directory.h"
#include "site_settings.h"

namespace calendar {

void Board::TakeUp(RequestContext& request) {
  if (!settings_) settings_.emplace(ExecutableDirectory() + "/calendar.conf", clock_);
  const SiteSettings& site = settings_->Current();
  UseTimeZone(site.time_zone.empty() ? std::nullopt : std::optional<std::string>(site.time_zone));
  request.terms.max_body_bytes = static_cast<int32_t>(BodyLimitOf(request, site));
  request.terms.deadline = std::chrono::seconds(site.fastcgi_timeout);
  request.terms.settings = &site;
}

std::chrono::milliseconds Board::FastCgiDeadline() const noexcept { return std::chrono::seconds(kFastCgiTimeoutSeconds); }

void Board::Handle(const RequestContext& request, Response& response) {
  ++requests_;
  const SiteSettings& site = *std::any_cast<const SiteSettings*>(request.terms.settings);
  bool store_used = false;
  try {
    Route(request, site, store_used, response);
  } catch (...) {
    if (store_used) store_.Close();
    throw;
  }
}

void Board::Route(const RequestContext& request, const SiteSettings& site, bool& store_used, Response& response) {
  auto store = [this, &request, &site, &store_used]() -> CalendarStore& {
    store_used = true;
    return store_.Get(request, site);
  };
  if (const std::optional<Text> action = OwnerAction(request, site)) {
    RequireOwner(request, site);
    const std::function<CalendarStore&()> open = store;
    return RouteOwner(*action, {request, site, clock_, response, open, store_.Location(request, site)});
  }
  const View& view = ViewOf(site);
  if (Text date = FieldValue(request.fields, U"date"); IsDayKey(date)) {
    return view.ShowEditor(date, store(), site, response);
  }
  if (Text hidden = FieldValue(request.fields, U"hidden"); IsDayKey(hidden)) {
    RequirePostForSave(request.REQUEST_METHOD);
    RequireSameOrigin(request.HTTP_SEC_FETCH_SITE, request.HTTP_ORIGIN, request.HTTP_HOST, request.SERVER_PORT);
    RequireLoginForSave(site.saves_need_login, request.REMOTE_USER);
    return SaveDayEntry(hidden, request, store, site, view, clock_, response);
  }
  Text month = view.MonthAsked(request.fields);
  if (!IsMonthKey(month)) {
    if (site.feeds) {
      const Text feed = FieldValue(request.fields, U"feed");
      if (feed == U"ics") return ShowCalendarFeed(request, store(), site, clock_, response);
      if (feed == U"atom") return ShowChangesFeed(request, store(), site, response);
    }
    month = CurrentMonthKey(clock_);
  }
  const FeedLinks feed_links = FeedLinksOf(request, site);
  ShowMonthPage(view, {month, request.fields, site, clock_, feed_links}, store(), response);
}

void Board::ShowMonthPage(const View& view, const MonthPageInput& page, CalendarStore& store, Response& response) {
  // A CGI process serves one request: a copy would never be sent.
  if (requests_ == 1 || !view.MonthPagesKeepable()) return view.ShowMonth(page, store, response);
  // The stamp and, when the page is not kept, the rows come from one read
  // of the store. A FastCGI response is sent when the request ends, so the
  // read is over before any byte leaves.
  const std::unique_ptr<CalendarStore::ReadScope> read = store.BeginRead();
  const std::optional<BoardStore::Stamp> stamp = store_.ReadStamp();
  if (!stamp) return view.ShowMonth(page, store, response);
  MonthPageKey key{MonthShown(page.month_key, clock_), response.script_name(), page.site, page.feed_links, *stamp};
  if (month_pages_.Resend(key, response)) return;
  month_pages_.ShowAndKeep(std::move(key), response, [&] { view.ShowMonth(page, store, response); });
}

}  // namespace calendar
