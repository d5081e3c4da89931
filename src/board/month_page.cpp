#include <array>

#include "board/board_frame.h"
#include "board/pages.h"
#include "board/site_credit.h"
#include "store/calendar_date.h"

namespace calendar {

namespace {

const std::array<TextView, 7> kWeekdayLabels = {
    U"<font color=#ff0000>日</font>", U"月", U"火", U"水", U"木", U"金", U"<font color=#0000ff>土</font>",
};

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
  LocalDate today = clock.Today();
  return PaddedNumber(today.year, 4) + PaddedNumber(today.month, 2);
}

void ShowMonth(TextView month_key, CalendarStore& store, const SiteSettings& /*site*/, const Clock& clock,
               Response& response) {
  const CalendarMonth first = MonthOfKey(month_key, clock);
  const std::vector<DayRow> rows = store.ListMonth(first);
  const Text& script = response.script_name();
  const Text title = PaddedNumber(first.year, 4) + U"年" + DecimalText(first.month) + U"月";

  BeginPage(response, title);
  response.Line(U"<body link=#000000 vlink=#00FF00>");
  response.Line(U"<CENTER><Big><Big>カレンダー形式掲示板(ADO ZOKRAN)</big></big>");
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
    if (row != rows.end() && row->date == day_key) {
      if (row->caldata) text = *row->caldata;
      text = LineBreaksToHtml(text);
      ++row;
    }
    response.Line(U"<tr>");
    response.Line(U"<td><A HREF=" + script + U"?date=" + day_key + U">" + DecimalText(day) + U"</A>");
    response.Line(U"<td>" + Text(kWeekdayLabels[Weekday(first.year, first.month, day)]));
    response.Line(U"<td>");
    response.Line(text);
  }

  response.Line(U"</table>");
  response.Line(U"</CENTER>");
  response.Line(U"<P><H6>　　　　　　　　　　" + CreditText() + U"</H6>");
  EndPage(response);
}

}  // namespace calendar
