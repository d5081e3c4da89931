#include <array>

#include "board/board_frame.h"
#include "board/pages.h"
#include "board/site_credit.h"
#include "store/calendar_date.h"

namespace calendar {

namespace {

// The weekday column, Sunday first, encoded once per process.
const std::array<EncodedText, 7>& WeekdayLabels() {
  static const std::array<EncodedText, 7> labels = {
      EncodedText(U"<font color=#ff0000>日</font>"), EncodedText(U"月"), EncodedText(U"火"), EncodedText(U"水"),
      EncodedText(U"木"), EncodedText(U"金"), EncodedText(U"<font color=#0000ff>土</font>"),
  };
  return labels;
}

// The DayKey of day in m, as the store holds it.
std::string StoredDayKey(CalendarMonth m, int day) {
  std::string key;
  AppendDecimal(m.year, 4, key);
  AppendDecimal(m.month, 2, key);
  AppendDecimal(day, 2, key);
  return key + ".dat";
}

long long Digits(TextView digits) {
  long long n = 0;
  for (char32_t c : digits) n = n * 10 + (c - U'0');
  return n;
}

}  // namespace

CalendarMonth MonthShown(TextView month_key, const Clock& clock) {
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
  const CalendarMonth first = MonthShown(month_key, clock);
  const std::vector<StoredDayRow> rows = store.ListStoredMonth(first);
  const Text& script = response.script_name();
  const EncodedText script_bytes(script);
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
    const std::string day_key = StoredDayKey(first, day);
    while (row != rows.end() && row->date < day_key) ++row;
    const StoredDayRow* stored = nullptr;
    if (row != rows.end() && row->date == day_key) stored = &*row++;
    response.Line(U"<tr>");
    response.Line(U"<td><A HREF=", script_bytes, U"?date=", Ascii{day_key}, U">", Decimal{day}, U"</A>");
    response.Line(U"<td>", WeekdayLabels()[Weekday(first.year, first.month, day)]);
    response.Line(U"<td>");
    // No row and a Null entry both show an empty line; "" shows nothing.
    if (stored && stored->caldata) {
      response.Line(EntryHtml{*stored->caldata});
    } else {
      response.Line(U"<BR>");
    }
  }

  response.Line(U"</table>");
  response.Line(U"</CENTER>");
  response.Line(U"<P><H6>　　　　　　　　　　" + CreditText() + U"</H6>");
  EndPage(response);
}

}  // namespace calendar
