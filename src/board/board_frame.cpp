/*
 * Writes the head and tail around each board page. The head holds the status header, a Shift_JIS
 * content type, the site's generator address and the body colour, and EndPage closes the page.
 */
#include "board/board_frame.h"

namespace calendar {

void BeginPage(Response& response, const SiteSettings& site, TextView title, TextView status) {
  response.Header(status);
  response.Line(U"<HTML><HEAD><TITLE>" + Text(title) + U"</TITLE>");
  response.Line(U"<META HTTP-EQuiv=Content-Type Content=text/html; x-sjis>");
  response.Line(U"<META NAME=GENERATOR Content=FENWRIT by " + FromUtf8(site.generator_address) + U">");
  response.Line(U"</HEAD>");
  response.Line(U"<BODY bgcolor=#DDFFDD>");
}

void EndPage(Response& response) { response.Line(U"</BODY></HTML>"); }

}  // namespace calendar
