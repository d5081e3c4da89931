/*
 * Writes the modern view's editor for one day: a header with a link back to its month and a dated
 * heading, then a form that posts the entry back. The entry's text comes from the store through
 * EditorAreaText. The date comes from ParseDayKey, and the weekday and holiday from FactsOfDay.
 */
#include "board/editor_text.h"
#include "board/modern_frame.h"
#include "board/modern_pages.h"
#include "base/calendar_date.h"

namespace calendar {

void ShowModernDayEditor(TextView day_key, CalendarStore& store, const SiteSettings& site, Response& response) {
  const Text text = EditorAreaText(store.ReadDay(day_key));
  // The caller passes a DayKey; the day it names may not exist.
  const DayKey key = ParseDayKey(day_key).value_or(DayKey{});
  const int year = key.year, month = key.month, day = key.day;
  // A day that is not real has no facts: its heading then has no weekday, no class and no holiday.
  const std::optional<DayFacts> facts = FactsOfDay(site, key);
  const Text date = DecimalText(year) + U"年" + DecimalText(month) + U"月" + DecimalText(day) + U"日";
  const Text script = EscapeText(response.script_name());

  BeginModernPage(response, site, date + U"の書き込み - " + FromUtf8(site.title));
  response.Line(U"<header>");
  // The first six characters of the day key are its month key, for example "19980705" gives
  // "199807".
  response.Line(U"<nav aria-label=\"戻る\"><a class=\"back\" href=\"" + script + U"?month=" +
                Text(day_key.substr(0, 6)) + U"\">" + DecimalText(year) + U"年" + DecimalText(month) +
                U"月に戻る</a></nav>");
  Text heading = date;
  if (facts) heading += U"(" + Text(WeekdayName(facts->weekday)) + U")";
  Text classes = facts ? Text(DayClass(*facts)) : Text();
  response.Line(U"<h1" + (classes.empty() ? Text() : U" class=\"" + classes + U"\"") + U">" + heading +
                (facts && facts->holiday ? U" <span class=\"holiday\">" + Text(*facts->holiday) + U"</span>" : U"") +
                U"</h1>");
  response.Line(U"</header>");
  response.Line(U"<main>");
  response.Line(U"<form method=\"post\" action=\"" + script + U"\" accept-charset=\"UTF-8\">");
  // Browsers fill a hidden field named _charset_ with the encoding they used to submit the form.
  response.Line(U"<input type=\"hidden\" name=\"_charset_\">");
  response.Line(U"<input type=\"hidden\" name=\"hidden\" value=\"" + Text(day_key) + U"\">");
  response.Line(U"<label for=\"S1\">書き込み</label>");
  response.Line(U"<textarea id=\"S1\" name=\"S1\" rows=\"12\">" + text + U"</textarea>");
  response.Line(U"<p class=\"form-actions\"><button type=\"submit\">送信</button></p>");
  response.Line(U"</form>");
  response.Line(U"</main>");
  EndModernPage(response, site);
}

}  // namespace calendar
