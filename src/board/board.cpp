// Routes a request to one of the board's pages by the first field that holds
// a key of the right shape. A save is taken only by POST from the board's own
// pages.
#include "board/board.h"
#include "board/modern_pages.h"
#include "board/owner_access.h"
#include "board/owner_pages.h"
#include "board/pages.h"
#include "board/save_guard.h"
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
  const bool modern = site.view == SiteView::kModern;
  if (Text date = FieldValue(request.fields, U"date"); IsDayKey(date)) {
    if (modern) return ShowModernDayEditor(date, store(), site, response);
    return ShowDayEditor(date, store(), site, response);
  }
  if (Text hidden = FieldValue(request.fields, U"hidden"); IsDayKey(hidden)) {
    RequirePostForSave(request.REQUEST_METHOD);
    RequireSameOrigin(request.HTTP_SEC_FETCH_SITE, request.HTTP_ORIGIN, request.HTTP_HOST, request.SERVER_PORT);
    RequireLoginForSave(site.saves_need_login, request.REMOTE_USER);
    return SaveDayEntry(hidden, request, store, site, clock_, response);
  }
  Text month = FieldValue(request.fields, U"month");
  // The modern view's jump form asks for a month by year and month number.
  if (modern && !IsMonthKey(month)) {
    month = JumpMonthKey(FieldValue(request.fields, U"y"), FieldValue(request.fields, U"m"));
  }
  if (!IsMonthKey(month)) {
    if (site.feeds) {
      const Text feed = FieldValue(request.fields, U"feed");
      if (feed == U"ics") return ShowCalendarFeed(request, store(), site, clock_, response);
      if (feed == U"atom") return ShowChangesFeed(request, store(), site, response);
    }
    month = CurrentMonthKey(clock_);
  }
  if (modern) {
    const int saved_day = SavedDayOfField(FieldValue(request.fields, U"saved"));
    return ShowModernMonth(month, saved_day, store(), site, clock_, response, FeedLinksOf(request, site));
  }
  ShowMonthPage(month, store(), site, FeedLinksOf(request, site), response);
}

void Board::ShowMonthPage(TextView month_key, CalendarStore& store, const SiteSettings& site,
                          const FeedLinks& feed_links, Response& response) {
  // A CGI process serves one request: a copy would never be sent.
  if (requests_ == 1) return ShowMonth(month_key, store, site, clock_, response, feed_links);
  // The stamp and, when the page is not kept, the rows come from one read
  // of the store. A FastCGI response is sent when the request ends, so the
  // read is over before any byte leaves.
  const std::unique_ptr<CalendarStore::ReadScope> read = store.BeginRead();
  const std::optional<BoardStore::Stamp> stamp = store_.ReadStamp();
  if (!stamp) return ShowMonth(month_key, store, site, clock_, response, feed_links);
  MonthPageKey key{MonthShown(month_key, clock_), response.script_name(), site, feed_links, *stamp};
  if (month_pages_.Resend(key, response)) return;
  month_pages_.ShowAndKeep(std::move(key), response,
                           [&] { ShowMonth(month_key, store, site, clock_, response, feed_links); });
}

}  // namespace calendar
