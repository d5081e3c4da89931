/*
 * Writes the modern view's month page: a header with month navigation and a jump form, a list of
 * the month's days with their entries, and links to the feeds. ShowModernMonth reads the month's
 * rows from the store before writing anything. It then merges them with each day's facts through
 * DaysOfMonth and writes each day as one line. WriteMonthHeader uses the current local time to
 * point links that reach this month at today's row.
 */
#include <vector>

#include "board/entry_markup.h"
#include "board/modern_frame.h"
#include "board/modern_pages.h"
#include "board/month_days.h"
#include "board/pages.h"
#include "site/time_zone.h"
#include "base/calendar_date.h"

namespace calendar {

namespace {

// The anchor of a day's row on its month page: "d" and the day's number.
Text DayAnchor(int day) {
  // For example, day 7 gives "d7", matching the fragment the links use.
  Text anchor = U"d";
  return anchor.append(DecimalText(day));
}

// The heading, the links to the neighbouring months and the jump form. On a
// phone the month is one long column: a link that leads to the current
// month opens it at today's row, and the current month's page links to it.
void WriteMonthHeader(Response& response, const SiteSettings& site, CalendarMonth month, TextView month_title,
                      const CivilTime& now) {
  const CalendarMonth current{now.year, now.month};
  const Text at_today = Text(U"#").append(DayAnchor(now.day));
  const Text& script = response.script_name();
  const Text action = EscapeText(script);
  auto month_link = [&](CalendarMonth to) {
    // Only the current month's link gets a fragment. For example, if today is 1998-07-05, it is
    // "?month=199807#d5".
    return action + U"?month=" + MonthKeyOf(to) + (to == current ? at_today : Text());
  };
  response.Line(U"<header>");
  response.Line(U"<h1>" + EscapeText(FromUtf8(site.title)) + U"</h1>");
  response.Line(U"<nav class=\"months\" aria-label=\"月の移動\">");
  response.Line(U"<a href=\"" + month_link(PreviousMonth(month)) + U"\" rel=\"prev\">前月</a>");
  response.Line(U"<h2>" + Text(month_title) + U"</h2>");
  response.Line(U"<a href=\"" + month_link(NextMonth(month)) + U"\" rel=\"next\">翌月</a>");
  response.Line(U"</nav>");
  response.Line(U"<form class=\"jump\" method=\"get\" action=\"" + action + U"\">");
  // The field starts at the shown month's year; JumpMonthKey later checks what comes back.
  response.Line(U"<label>年 <input name=\"y\" type=\"number\" inputmode=\"numeric\" min=\"1\" max=\"9999\" required "
                U"value=\"" + DecimalText(month.year) + U"\"></label>");
  Text options;
  for (int m = 1; m <= 12; ++m) {
    options += U"<option value=\"" + DecimalText(m) + U"\"" + (m == month.month ? U" selected" : U"") + U">" +
               DecimalText(m) + U"</option>";
  }
  response.Line(U"<label>月 <select name=\"m\">" + options + U"</select></label>");
  response.Line(U"<button type=\"submit\">表示</button>");
  // The "今日" link appears only on the current month's page, where the row it points to exists.
  if (month == current) response.Line(U"<a class=\"to-today\" href=\"" + at_today + U"\">今日</a>");
  response.Line(U"</form>");
  response.Line(U"</header>");
}

}  // namespace

void ShowModernMonth(TextView month_key, int saved_day, CalendarStore& store, const SiteSettings& site,
                     const Clock& clock, Response& response, const FeedLinks& feed_links) {
  // MonthShown picks the month from month_key, with clock as its reference.
  const CalendarMonth month = MonthShown(month_key, clock);
  const std::vector<DayRow> rows = store.ListMonth(month);
  const Text& script = response.script_name();
  const Text month_title = DecimalText(month.year) + U"年" + DecimalText(month.month) + U"月";
  const CivilTime now = CivilTimeAt(clock.Now());

  BeginModernPage(response, site, month_title + U" - " + FromUtf8(site.title), feed_links.head);
  WriteMonthHeader(response, site, month, month_title, now);
  response.Line(U"<main>");
  // A saved day outside the month shows no notice. For example, saved=31 in a 30-day month, or 0,
  // is ignored here.
  if (saved_day >= 1 && saved_day <= DaysInMonth(month)) {
    response.Line(U"<p class=\"notice\" role=\"status\">" + DecimalText(month.month) + U"月" +
                  DecimalText(saved_day) + U"日の書き込みを保存しました。</p>");
  }
  response.Line(U"<div class=\"weekdays\" aria-hidden=\"true\"><span class=\"sun\">日</span><span>月</span>"
                U"<span>火</span><span>水</span><span>木</span><span>金</span>"
                U"<span class=\"sat\">土</span></div>");
  // Weekday counts Sunday as 0, so the class runs from start-1 to start-7. The style sheet moves
  // the first day to that column of the grid.
  response.Line(U"<ol class=\"days start-" + DecimalText(Weekday(DayKey{month.year, month.month, 1}) + 1) + U"\">");

  // One line, and so one write, per day.
  const Text link_start = U"\"><a href=\"" + EscapeText(script) + U"?date=";
  Text line;
  for (const MonthDay& day : DaysOfMonth(month, rows, site, DayKey{now.year, now.month, now.day})) {
    const DayFacts& facts = day.facts;
    const bool is_today = day.today;
    // saved_day 0 never matches, since days run from 1.
    const bool saved = day.key.day == saved_day;

    line.assign(U"<li id=\"").append(DayAnchor(day.key.day)).append(U"\" class=\"day");
    if (!DayClass(facts).empty()) line.append(U" ").append(DayClass(facts));
    if (is_today) line.append(U" today");
    if (saved) line.append(U" saved");
    line.append(link_start).append(day.key.ToText()).append(U"\"");
    if (is_today) line.append(U" aria-current=\"date\"");
    line.append(U">").append(DecimalText(day.key.day)).append(U"日(").append(WeekdayName(facts.weekday)).append(U")</a>");
    // The about block is written only when it has a tag or a holiday to show.
    if (is_today || saved || facts.holiday) {
      line.append(U"<div class=\"about\">");
      if (is_today) line.append(U"<span class=\"tag\">今日</span>");
      if (saved) line.append(U"<span class=\"tag\">保存しました</span>");
      if (facts.holiday) line.append(U"<span class=\"holiday\">").append(*facts.holiday).append(U"</span>");
      line.append(U"</div>");
    }
    // A stored row with absent or empty text is written as a day without an entry.
    if (day.row && day.row->caldata && !day.row->caldata->empty()) {
      line.append(U"<div class=\"entry\">");
      // The entry's markup goes in as UTF-8 bytes between the two text parts, and all three go out
      // in one line.
      response.Line(line, Utf8Bytes{ModernEntryHtml(FromUtf8(*day.row->caldata))}, U"</div></li>");
    } else {
      line.append(U"</li>");
      response.Line(line);
    }
  }
  response.Line(U"</ol>");
  // webcal is empty only when feeds are off. Both addresses were escaped in FeedLinksOf.
  if (!feed_links.webcal.empty()) {
    response.Line(U"<p class=\"feeds\"><a href=\"" + feed_links.webcal + U"\">カレンダーに登録</a> <a href=\"" +
                  feed_links.atom + U"\">変更の通知 (Atom)</a></p>");
  }
  response.Line(U"</main>");
  EndModernPage(response, site);
}

}  // namespace calendar
