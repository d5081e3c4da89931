// The board's pages in the modern view: the month and the day editor, with
// the same entries, rules and store as the classic pages (pages.h), and the
// addresses they link to. The save is SaveDayEntry, which answers a save in
// this view with a redirect to SavedDayLocation.
#pragma once

#include "base/clock.h"
#include "base/text.h"
#include "board/feeds.h"
#include "gateway/response.h"
#include "site/settings_file.h"
#include "store/store.h"

namespace calendar {

// The month page of month_key (as ShowMonth takes it), with today marked in
// the site's time zone (the process's local zone) and the day saved_day (1-31; 0
// for none) marked as just saved. Each day's row has the anchor "d" and its
// number; the links that lead to the current month open it at today's row,
// and the current month's page links to it ("今日"). Reads the store before it writes its first
// line. Entries are shown as markup, as the classic page shows them, but
// only the markup ModernEntryHtml keeps. Links to the feeds when feed_links
// has them.
void ShowModernMonth(TextView month_key, int saved_day, CalendarStore& store, const SiteSettings& site,
                     const Clock& clock, Response& response, const FeedLinks& feed_links = {});

// The editor of the day day_key (a DayKey), whose form posts the entry back
// in UTF-8 under "S1", the day under "hidden", and "_charset_".
void ShowModernDayEditor(TextView day_key, CalendarStore& store, const SiteSettings& site, Response& response);

// The address of the month of day_key that marks that day as just saved and
// opens the page at its row: script_name "?month=" yyyymm "&saved=" d "#d" d.
Text SavedDayLocation(TextView script_name, TextView day_key);

// The day a month page's "saved" field names: 1-31, or 0 for anything else.
int SavedDayOfField(TextView field);

// The month key the jump form's year and month fields ask for ("1998", "7"
// gives "199807"), or empty when they are not a year 1-9999 and a month 1-12.
Text JumpMonthKey(TextView year, TextView month);

}  // namespace calendar
