// The board's two feeds, offered only when the site's settings turn them on:
// the days as iCalendar events (calendar.cgi?feed=ics) and the latest
// changes as Atom (calendar.cgi?feed=atom), both UTF-8, entries as plain
// text. Their validators come from the store's change mark (ChangeMark):
// a request whose validators match gets 304 and no body, having read no
// entry. The Atom feed reads the store before it writes a byte; the
// iCalendar feed reads its days as it writes them, after its header, so a
// store that fails in that read ends the feed short (the failure is logged
// as any other).
#pragma once

#include <string>

#include "base/clock.h"
#include "base/text.h"
#include "gateway/request.h"
#include "gateway/response.h"
#include "site/settings_file.h"
#include "store/store.h"

namespace calendar {

// Lines the month page adds for the feeds: a link for feed readers in its
// head and links to subscribe in its body, and the two feeds' addresses
// (escaped for an attribute) for a page that writes its own links. All empty
// when feeds are off.
struct FeedLinks {
  Text head;
  Text body;
  Text webcal;
  Text atom;

  bool operator==(const FeedLinks&) const = default;
};
FeedLinks FeedLinksOf(const RequestContext& request, const SiteSettings& site);

// The board's absolute address, "scheme://host[:port]SCRIPT_NAME", from the
// web server's SERVER_NAME, SERVER_PORT and HTTPS; scheme replaces http or
// https when given. A SERVER_NAME that is no host name or address is taken
// as "localhost".
std::string BoardAddress(const RequestContext& request, std::string_view scheme = {});

// Every day with an entry from site.feed_days_back days before clock's
// today to site.feed_days_ahead days after it, as all-day events in the
// site's time zone.
void ShowCalendarFeed(const RequestContext& request, CalendarStore& store, const SiteSettings& site,
                      const Clock& clock, Response& response);

// The site.feed_changes latest changes, newest first, each with the text it
// left; never who made it.
void ShowChangesFeed(const RequestContext& request, CalendarStore& store, const SiteSettings& site,
                     Response& response);

}  // namespace calendar
