#include <array>

#include "board/pages.h"
#include "board/site_credit.h"
#include "gateway/platform.h"
#include "gateway/request.h"
#include "gateway/response.h"
#include "store/calendar_date.h"

namespace {

const std::array<TextView, 7> kWeekdayLabels = {
    U"<font color=#ff0000>日</font>", U"月", U"火", U"水", U"木", U"金", U"<font color=#0000ff>土</font>",
};

long long Digits(TextView digits) {
  long long n = 0;
  for (char32_t c : digits) n = n * 10 + (c - U'0');
  return n;
}

CalendarMonth MonthOfKey(TextView month_key) {
  if (auto month = RollMonth(Digits(month_key.substr(0, 4)), Digits(month_key.substr(4, 2)))) return *month;
  const Text current = CurrentMonthKey();
  return CalendarMonth{static_cast<int>(Digits(current.substr(0, 4))), static_cast<int>(Digits(current.substr(4, 2)))};
}

}  // namespace

Text CurrentMonthKey() {
  LocalDate today = TodayLocal();
  return PaddedNumber(today.year, 4) + PaddedNumber(today.month, 2);
}

void ShowMonth(TextView month_key, CalendarStore& store) {
  const CalendarMonth first = MonthOfKey(month_key);
  const std::vector<DayRow> rows = store.ListMonth(first);
  const Text& script = CurrentRequest().SCRIPT_NAME;
  const Text title = PaddedNumber(first.year, 4) + U"年" + DecimalText(first.month) + U"月";

  EmitPageHead(title);
  EmitLine(U"<body link=#000000 vlink=#00FF00>");
  EmitLine(U"<CENTER><Big><Big>カレンダー形式掲示板(ADO ZOKRAN)</big></big>");
  EmitLine(U"<H2><SMALL><A HREF=" + script + U"?month=" + MonthKeyOf(PreviousMonth(first)) + U">前月</A></SMALL>");
  EmitLine(title);
  EmitLine(U"<SMALL><A HREF=" + script + U"?month=" + MonthKeyOf(NextMonth(first)) + U">翌月</A></SMALL></H2>");
  EmitLine(U"</CENTER>");
  EmitLine(U"<CENTER>");
  EmitLine(U"<table border=2 width=80% bordercolor=#000000>");
  EmitLine(U"<colgroup align=center>");
  EmitLine(U"<colgroup align=center>");
  EmitLine(U"<colgroup align=left>");
  EmitLine(U"<th width=10%>日</th>");
  EmitLine(U"<th width=10%>曜日</th>");
  EmitLine(U"<th width=80%>　　内容</th>");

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
    EmitLine(U"<tr>");
    EmitLine(U"<td><A HREF=" + script + U"?date=" + day_key + U">" + DecimalText(day) + U"</A>");
    EmitLine(U"<td>" + Text(kWeekdayLabels[Weekday(first.year, first.month, day)]));
    EmitLine(U"<td>");
    EmitLine(text);
  }

  EmitLine(U"</table>");
  EmitLine(U"</CENTER>");
  EmitLine(U"<P><H6>　　　　　　　　　　" + CreditText() + U"</H6>");
  EmitPageTail();
}
