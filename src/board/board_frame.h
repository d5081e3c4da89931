// The frame of the board's pages: the CGI header, the HTML head with the
// GENERATOR line, the body's colour, and the closing line. The internal-error
// page is framed by it too (BoardFrame).
#pragma once

#include <any>

#include "base/text.h"
#include "gateway/page_frame.h"
#include "gateway/request.h"
#include "gateway/response.h"
#include "site/settings_file.h"

namespace calendar {

// Writes the CGI header with status and the HTML head of a page titled title
// (written as it is), with the site's generator address and head_lines (none
// when empty) at its end, up to the opening body tag.
void BeginPage(Response& response, const SiteSettings& site, TextView title, TextView status = U"200 OK",
               TextView head_lines = {});

// Writes the closing line of a page.
void EndPage(Response& response);

// The site's settings a request's terms hold (Board::TakeUp), or nullptr
// when none were taken up.
inline const SiteSettings* TakenUpSettings(const RequestTerms& terms) {
  const SiteSettings* const* site = std::any_cast<const SiteSettings*>(&terms.settings);
  return site ? *site : nullptr;
}

// The same frame, for the gateway's error page, with the site's addresses:
// those of the settings the request took up, else the build's.
class BoardFrame : public PageFrame {
 public:
  BoardFrame() : defaults_(DefaultSiteSettings()) {}

  void Begin(Response& response, const RequestTerms& terms, TextView title, TextView status) const override {
    BeginPage(response, SiteOf(terms), title, status);
  }
  void End(Response& response) const override { EndPage(response); }
  Text WebmasterAddress(const RequestTerms& terms) const override {
    return FromUtf8(SiteOf(terms).webmaster_address);
  }

 private:
  const SiteSettings& SiteOf(const RequestTerms& terms) const {
    const SiteSettings* site = TakenUpSettings(terms);
    return site ? *site : defaults_;
  }

  const SiteSettings defaults_;
};

}  // namespace calendar
