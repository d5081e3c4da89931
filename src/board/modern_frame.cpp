/*
 * Writes the frame shared by the modern view's pages, and small helpers those pages use.
 * BeginModernPage must come before any body line, since it switches to UTF-8 and writes the status
 * header. EndModernPage writes the credit footer and closes the page.
 */
#include "board/modern_frame.h"

#include <array>

#include "board/modern_style.h"
#include "board/site_credit.h"

namespace calendar {

void BeginModernPage(Response& response, const SiteSettings& site, TextView title, TextView head_lines) {
  response.UseCharset(PageCharset::kUtf8);
  response.Header(U"200 OK");
  // The head in one line of the response, so in one write: its lines are
  // joined by the CR LF that Line would end each with.
  response.Line(U"<!DOCTYPE html>\r\n<html lang=\"ja\">\r\n<head>\r\n<meta charset=\"utf-8\">\r\n"
                U"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n"
                U"<meta name=\"generator\" content=\"FENWRIT by " + EscapeText(FromUtf8(site.generator_address)) +
                U"\">\r\n<title>" + EscapeText(title) + U"</title>\r\n" + Text(kModernStyle) +
                (head_lines.empty() ? Text() : U"\r\n" + Text(head_lines)) + U"\r\n</head>\r\n<body>");
}

void EndModernPage(Response& response, const SiteSettings& site) {
  response.Line(U"<footer><p>" + CreditText(site, CreditMarkup::kModern) + U"</p></footer>");
  response.Line(U"</body>");
  response.Line(U"</html>");
}

Text EscapeText(TextView text) {
  const Text escaped = EscapeHtml(text);
  Text out;
  out.reserve(escaped.size());
  for (char32_t c : escaped) {
    // EscapeHtml handles "&", "<" and ">"; double quotes are added here so the result also fits a
    // quoted attribute.
    if (c == U'"') {
      out += U"&quot;";
    } else {
      out += c;
    }
  }
  return out;
}

TextView WeekdayName(int weekday) {
  static constexpr std::array<TextView, 7> kNames = {U"日", U"月", U"火", U"水", U"木", U"金", U"土"};
  // This indexes the table directly, so weekday must be 0 for Sunday through 6.
  return kNames[static_cast<size_t>(weekday)];
}

TextView DayClass(const DayFacts& facts) {
  // A holiday wins over Saturday: a holiday on a Saturday gets "sun".
  if (facts.weekday == 0 || facts.holiday) return U"sun";
  if (facts.weekday == 6) return U"sat";
  return U"";
}

}  // namespace calendar
