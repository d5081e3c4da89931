/*
 * Writes the classic month page: the month comes from the query's key, or from the clock when the
 * key does not parse, and the store is read once for that month's rows. The header links to the
 * previous and next months, and the table gets one row per day from DaysOfMonth. Each row shows
 * the day's link, its weekday label and its entry or holiday. Weekday labels are encoded once per
 * process in function-local statics and chosen by each day's DayFacts. No today is passed, so the
 * listing never reads the clock to mark a day.
 */
#include <array>

#include "board/board_frame.h"
#include "board/month_days.h"
#include "board/pages.h"
#include "board/site_credit.h"
#include "gateway/response.h"
#include "site/time_zone.h"
#include "base/calendar_date.h"

namespace calendar {

namespace {

// The weekday column, Sunday first, encoded once per process.
const std::array<EncodedText, 7>& WeekdayLabels() {
  // Index 0 is Sunday, matching DayFacts::weekday; Sunday's and Saturday's labels carry their own
  // font markup, so these entries are markup, not plain text.
  static const std::array<EncodedText, 7> labels = {
      EncodedText(U"<font color=#ff0000>日</font>"), EncodedText(U"月"), EncodedText(U"火"), EncodedText(U"水"),
      EncodedText(U"木"), EncodedText(U"金"), EncodedText(U"<font color=#0000ff>土</font>"),
  };
  return labels;
}

// A holiday's weekday, red as a Sunday's.
const std::array<EncodedText, 7>& HolidayLabels() {
  // Same Sunday-first order as WeekdayLabels, but every label is red, so a holiday that falls on a
  // Saturday shows red rather than blue.
  static const std::array<EncodedText, 7> labels = {
      EncodedText(U"<font color=#ff0000>日</font>"), EncodedText(U"<font color=#ff0000>月</font>"),
      EncodedText(U"<font color=#ff0000>火</font>"), EncodedText(U"<font color=#ff0000>水</font>"),
      EncodedText(U"<font color=#ff0000>木</font>"), EncodedText(U"<font color=#ff0000>金</font>"),
      EncodedText(U"<font color=#ff0000>土</font>"),
  };
  return labels;
}

// A day's weekday label: red for a Sunday or a holiday.
const EncodedText& WeekdayLabel(const DayFacts& facts) {
  // weekday is used as an index without a check, so it must be 0 to 6; for example, weekday 3 on a
  // holiday gives the red 水.
  return (facts.holiday ? HolidayLabels() : WeekdayLabels())[static_cast<size_t>(facts.weekday)];
}

}  // namespace

CalendarMonth MonthShown(TextView month_key, const Clock& clock) {
  // A key that does not parse, including an empty one, falls back to the month that contains now
  // in the site's zone.
  if (std::optional<CalendarMonth> month = ParseMonthKey(month_key)) return *month;
  const CivilTime now = CivilTimeAt(clock.Now());
  return CalendarMonth{now.year, now.month};
}

Text CurrentMonthKey(const Clock& clock) {
  const CivilTime now = CivilTimeAt(clock.Now());
  return MonthKeyOf(CalendarMonth{now.year, now.month});
}

void ShowMonth(TextView month_key, CalendarStore& store, const SiteSettings& site, const Clock& clock,
               Response& response, const FeedLinks& feed_links) {
  // The month is settled once, so the title, both links and the rows all describe the same month.
  const CalendarMonth first = MonthShown(month_key, clock);
  const std::vector<DayRow> rows = store.ListMonth(first);
  const Text& script = response.script_name();
  const EncodedText script_bytes(script);
  // For example, year 2026 and month 3 give "2026年3月": the year is padded to four digits and the
  // month is not padded.
  const Text title = PaddedNumber(first.year, 4) + U"年" + DecimalText(first.month) + U"月";

  BeginPage(response, site, title, U"200 OK", feed_links.head);
  response.Line(U"<body link=#000000 vlink=#00FF00>");
  response.Line(U"<CENTER><Big><Big>" + EscapeHtml(FromUtf8(site.title)) + U"</big></big>");
  response.Line(U"<H2><SMALL><A HREF=" + script + U"?month=" + MonthKeyOf(PreviousMonth(first)) + U">前月</A></SMALL>");
  response.Line(title);
  response.Line(U"<SMALL><A HREF=" + script + U"?month=" + MonthKeyOf(NextMonth(first)) + U">翌月</A></SMALL></H2>");
  response.Line(U"</CENTER>");
  response.Line(U"<CENTER>");
  response.Line(U"<table border=2 width=80% bordercolor=#000000>");
  response.Line(U"<colgroup align=center>");
  response.Line(U"<colgroup align=center>");
  response.Line(U"<colgroup align=left>");
  response.Line(U"<th width=10%>日</th>");
  response.Line(U"<th width=10%>曜日</th>");
  response.Line(U"<th width=80%>　　内容</th>");

  // No today is given, so no day is marked and the clock is not read for it.
  for (const MonthDay& day : DaysOfMonth(first, rows, site)) {
    const DayRow* stored = day.row;
    response.Line(U"<tr>");
    // The link carries the key exactly as the store holds it, while the visible text is only the
    // day of the month.
    response.Line(U"<td><A HREF=", script_bytes, U"?date=", Ascii{day.key_bytes}, U">", Decimal{day.key.day}, U"</A>");
    response.Line(U"<td>", WeekdayLabel(day.facts));
    response.Line(U"<td>");
    // A holiday's name follows its entry on a line of its own, or stands in
    // place of none; no row and a Null entry show an empty line, "" nothing.
    const std::optional<TextView>& holiday = day.facts.holiday;
    // An entry counts only with a row, a non-null caldata and non-empty text, so a holiday with an
    // empty entry shows the holiday alone.
    const bool has_entry = stored && stored->caldata && !stored->caldata->empty();
    if (holiday && has_entry) {
      response.Line(EntryHtml{*stored->caldata}, U"<BR><font color=#ff0000>", *holiday, U"</font>");
    } else if (holiday) {
      response.Line(U"<font color=#ff0000>", *holiday, U"</font>");
    } else if (stored && stored->caldata) {
      response.Line(EntryHtml{*stored->caldata});
    } else {
      response.Line(U"<BR>");
    }
  }

  response.Line(U"</table>");
  response.Line(U"</CENTER>");
  // The feed links' body part is written only when it has text.
  if (!feed_links.body.empty()) response.Line(feed_links.body);
  response.Line(U"<P><H6>　　　　　　　　　　" + CreditText(site) + U"</H6>");
  EndPage(response);
}

}  // namespace calendar
