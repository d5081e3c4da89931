// The frame of the modern view's pages (the site's settings file says
// "view = modern"): an HTML page of today in UTF-8, with lang=ja, a viewport
// line and the view's one style sheet, laid out for a phone first and as a
// grid on a wide screen by CSS alone (no script: the response's policy
// forbids it).
#pragma once

#include "base/text.h"
#include "board/month_days.h"
#include "gateway/response.h"
#include "site/settings_file.h"

namespace calendar {

// Switches response to UTF-8 and writes the CGI header and the page up to the
// opening body tag, for a page titled title (text, escaped here).
void BeginModernPage(Response& response, const SiteSettings& site, TextView title, TextView head_lines = {});

// Writes the footer with the site's credit and the page's closing lines.
void EndModernPage(Response& response, const SiteSettings& site);

// text with "&", "<", ">" and '"' escaped, for element text and quoted
// attribute values.
Text EscapeText(TextView text);

// "日" to "土" for weekday 0 to 6.
TextView WeekdayName(int weekday);

// The class a day's weekday and holiday give it: "sun" for a Sunday or a
// holiday, "sat" for a Saturday, otherwise empty.
TextView DayClass(const DayFacts& facts);

}  // namespace calendar
