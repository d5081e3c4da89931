// The frame of the board's pages: the CGI header, the HTML head with the
// GENERATOR line, the body's colour, and the closing line. The internal-error
// page is framed by it too (BoardFrame).
#pragma once

#include "gateway/page_frame.h"
#include "gateway/response.h"
#include "base/text.h"

namespace calendar {

// Writes the CGI header with status and the HTML head of a page titled title
// (written as it is), with head_lines (none when empty) at its end, up to the
// opening body tag.
void BeginPage(Response& response, TextView title, TextView status = U"200 OK", TextView head_lines = {});

// Writes the closing line of a page.
void EndPage(Response& response);

// The same frame, for the gateway's error page.
class BoardFrame : public PageFrame {
 public:
  void Begin(Response& response, TextView title, TextView status) const override {
    BeginPage(response, title, status);
  }
  void End(Response& response) const override { EndPage(response); }
};

}  // namespace calendar
