#include "board/board_frame.h"
#include "board/pages.h"
#include "board/site_credit.h"

namespace calendar {

void ShowDayEditor(TextView day_key, CalendarStore& store, const SiteSettings& site, Response& response) {
  Text text = EscapeForEditor(store.ReadDay(day_key));
  // A browser drops a line break right after the text area's start tag, so
  // an entry that begins with one gets one more in front.
  if (!text.empty() && (text[0] == U'\r' || text[0] == U'\n')) text.insert(0, U"\r\n");

  const Text key(day_key);
  BeginPage(response, site, U"(" + key + U")の書き込み");
  response.Line(U"<H2>(" + key.substr(0, 4) + U"年" + key.substr(4, 2) + U"月" + key.substr(6, 2) + U"日)の書き込み</H2>");
  response.Line(U"<form method=POST action=" + response.script_name() + U">");
  response.Line(U"<input type=hidden name=hidden value=" + key + U"><p><textarea rows=10 name=S1 cols=80>" + text +
           U"</textarea></p>");
  response.Line(U"<p><input type=reset value=リセット name=B1> <input type=submit value=送信 name=B2 tabindex=1></p>");
  response.Line(U"</form>");
  response.Line(U"<P><H6>" + CreditText(site) + U"</H6>");
  EndPage(response);
}

}  // namespace calendar
