// The two ways the board shows its pages, as the site's "view" setting
// chooses: the classic Shift-JIS pages (pages.h) and the modern view's UTF-8
// pages (modern_pages.h). The board chooses one per request (ViewOf) and asks
// it for every page; the rules, the store and the days of a month
// (month_days.h) are the same in both. A view holds nothing of a request.
#pragma once

#include "base/clock.h"
#include "base/text.h"
#include "board/feeds.h"
#include "gateway/form_data.h"
#include "gateway/request.h"
#include "gateway/response.h"
#include "site/settings_file.h"
#include "store/store.h"

namespace calendar {

// What a month page is made from besides the store's rows.
struct MonthPageInput {
  TextView month_key;          // as ShowMonth takes it
  const FieldTable& fields;    // the request's, for what a view reads besides the month
  const SiteSettings& site;
  const Clock& clock;
  const FeedLinks& feed_links;
};

class View {
 public:
  virtual ~View() = default;

  // The month key the request's fields ask for; empty when they ask for none.
  virtual Text MonthAsked(const FieldTable& fields) const = 0;

  // Whether a month page depends on nothing but what a MonthPageKey holds,
  // so that a copy of it may be sent again (month_page_cache.h).
  virtual bool MonthPagesKeepable() const = 0;

  // Writes the month page of page.month_key over store.
  virtual void ShowMonth(const MonthPageInput& page, CalendarStore& store, Response& response) const = 0;

  // Writes the editor of the day day_key (a DayKey).
  virtual void ShowEditor(TextView day_key, CalendarStore& store, const SiteSettings& site,
                          Response& response) const = 0;

  // Throws a Failure (kUnstorable) for an entry the view's pages could not
  // show and send back as it is.
  virtual void RequireShowable(TextView entry) const = 0;

  // Answers request, whose entry for day_key store has just saved.
  virtual void AnswerSave(TextView day_key, const RequestContext& request, CalendarStore& store,
                          const SiteSettings& site, const Clock& clock, Response& response) const = 0;
};

// The view site's settings choose; it lives as long as the process.
const View& ViewOf(const SiteSettings& site);

}  // namespace calendar
