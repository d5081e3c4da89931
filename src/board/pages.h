// The board's three pages. Each writes a complete response through response
// over store, as the site's settings site ask.
#pragma once

#include <functional>

#include "base/clock.h"
#include "gateway/request.h"
#include "gateway/response.h"
#include "base/text.h"
#include "board/feeds.h"
#include "board/view.h"
#include "site/settings_file.h"
#include "base/calendar_date.h"
#include "store/store.h"

namespace calendar {

// The month page of month_key (six digits; months outside 1-12 roll into
// neighbouring years; a month outside 0001-01 to 9999-12 shows the current
// month by clock), headed by the site's title (markup in it escaped), with
// Japan's holidays when the site shows them: the weekday red and the name
// after the entry. Reads the store before it writes its first line. Adds
// feed_links where they are not empty.
void ShowMonth(TextView month_key, CalendarStore& store, const SiteSettings& site, const Clock& clock,
               Response& response, const FeedLinks& feed_links = {});

// The month the month page of month_key shows.
CalendarMonth MonthShown(TextView month_key, const Clock& clock);

// The editor of the day day_key (a DayKey): its entry in a form that posts it
// back under the field "hidden".
void ShowDayEditor(TextView day_key, CalendarStore& store, const SiteSettings& site, Response& response);

// Stores request's posted "S1" text for day_key in the store that store
// opens, recording the replaced text with the client's address and login
// name at the time clock gives, then answers as view does (the classic view
// shows the day's month; the modern view redirects to it: 303 to
// SavedDayLocation). A text over the site's limit of characters, or one the
// view cannot show, is refused before the store is opened.
void SaveDayEntry(TextView day_key, const RequestContext& request, const std::function<CalendarStore&()>& store,
                  const SiteSettings& site, const View& view, const Clock& clock, Response& response);

// The month shown when none is asked for: the month of clock's time in the
// process's time zone, which the board sets to the site's.
Text CurrentMonthKey(const Clock& clock);

}  // namespace calendar
