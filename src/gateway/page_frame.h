// What the application writes around each of its HTML pages. The gateway's
// error page is framed by it too, so that every page of the program shares
// the application's look. It is one for the process: what it writes of a
// request's own (the site's addresses) it reads from the request's terms.
#pragma once

#include "gateway/request.h"
#include "gateway/response.h"
#include "base/text.h"

namespace calendar {

class PageFrame {
 public:
  virtual ~PageFrame() = default;

  // Writes the CGI header with status (Response::Header) and the HTML before
  // the first line of a page titled title (written as it is), for a request
  // of terms.
  virtual void Begin(Response& response, const RequestTerms& terms, TextView title, TextView status) const = 0;

  // Writes the lines that close a page.
  virtual void End(Response& response) const = 0;

  // The address the error page asks visitors to write to, for a request of
  // terms.
  virtual Text WebmasterAddress(const RequestTerms& terms) const = 0;
};

}  // namespace calendar
