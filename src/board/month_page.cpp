#include <array>
#include <optional>

#include "board/board_frame.h"
#include "board/pages.h"
#include "board/site_credit.h"
#include "gateway/response.h"
#include "site/japanese_holidays.h"
#include "site/time_zone.h"
#include "store/calendar_date.h"

namespace calendar {

namespace {

const std::array<TextView, 7> kWeekdayLabels = {
    U"<font color=#ff0000>日</font>", U"月", U"火", U"水", U"木", U"金", U"<font color=#0000ff>土</font>",
};

// A holiday's weekday, red as a Sunday's.
const std::array<TextView, 7> kHolidayLabels = {
    U"<font color=#ff0000>日</font>", U"<font color=#ff0000>月</font>", U"<font color=#ff0000>火</font>",
    U"<font color=#ff0000>水</font>", U"<font color=#ff0000>木</font>", U"<font color=#ff0000>金</font>",
    U"<font color=#ff0000>土</font>",
};

// What a day's row shows besides its entry: the weekday's label and, when
// the site shows holidays and the day is one, its name after the entry.
struct DayMarks {
  TextView weekday_label;
  std::optional<TextView> holiday;
};

DayMarks MarksOfDay(const SiteSettings& site, const CalendarMonth& month, int day) {
  const int weekday = Weekday(month.year, month.month, day);
  if (site.holidays == SiteHolidays::kJapan) {
    if (std::optional<TextView> holiday = JapaneseHoliday(month.year, month.month, day))
      return {kHolidayLabels[weekday], holiday};
  }
  return {kWeekdayLabels[weekday], std::nullopt};
}

// A day's cell with the holiday's name after its entry (on a line of its own)
// or, for a day with none, in its place.
Text WithHolidayName(const Text& entry, TextView holiday) {
  return (entry.empty() ? Text() : entry + U"<BR>") + U"<font color=#ff0000>" + Text(holiday) + U"</font>";
}

long long Digits(TextView digits) {
  long long n = 0;
  for (char32_t c : digits) n = n * 10 + (c - U'0');
  return n;
}

}  // namespace

CalendarMonth MonthOfKey(TextView month_key, const Clock& clock) {
  if (auto month = RollMonth(Digits(month_key.substr(0, 4)), Digits(month_key.substr(4, 2)))) return *month;
  const Text current = CurrentMonthKey(clock);
  return CalendarMonth{static_cast<int>(Digits(current.substr(0, 4))), static_cast<int>(Digits(current.substr(4, 2)))};
}

Text CurrentMonthKey(const Clock& clock) {
  const CivilTime now = CivilTimeAt(clock.Now());
  return PaddedNumber(now.year, 4) + PaddedNumber(now.month, 2);
}

void ShowMonth(TextView month_key, CalendarStore& store, const SiteSettings& site, const Clock& clock,
               Response& response, const FeedLinks& feed_links) {
  const CalendarMonth first = MonthOfKey(month_key, clock);
  const std::vector<DayRow> rows = store.ListMonth(first);
  const Text& script = response.script_name();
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

  // One ordered pass over the rows; a row whose key sorts before the day
  // being written matches no day and is passed over.
  auto row = rows.begin();
  for (int day = 1; day <= DaysInMonth(first); ++day) {
    const Text day_key = DayKeyOf(first, day);
    while (row != rows.end() && row->date < day_key) ++row;
    Text text = U"<BR>";
    bool has_entry = false;
    if (row != rows.end() && row->date == day_key) {
      if (row->caldata) text = *row->caldata;
      has_entry = row->caldata && !row->caldata->empty();
      text = LineBreaksToHtml(text);
      ++row;
    }
    const DayMarks marks = MarksOfDay(site, first, day);
    if (marks.holiday) text = WithHolidayName(has_entry ? text : Text(), *marks.holiday);
    response.Line(U"<tr>");
    response.Line(U"<td><A HREF=" + script + U"?date=" + day_key + U">" + DecimalText(day) + U"</A>");
    response.Line(U"<td>" + Text(marks.weekday_label));
    response.Line(U"<td>");
    response.Line(text);
  }

  response.Line(U"</table>");
  response.Line(U"</CENTER>");
  if (!feed_links.body.empty()) response.Line(feed_links.body);
  response.Line(U"<P><H6>　　　　　　　　　　" + CreditText(site) + U"</H6>");
  EndPage(response);
}

}  // namespace calendar
