// The frame of the board's pages: the CGI header, the HTML head with the
// GENERATOR line, the body's colour, and the closing line. The internal-error
// page is framed by it too (BoardFrame).
#pragma once

#include "base/text.h"
#include "gateway/page_frame.h"
#include "gateway/response.h"
#include "site/settings_file.h"

namespace calendar {

// Writes the CGI header with status and the HTML head of a page titled title
// (written as it is), with the site's generator address, up to the opening
// body tag.
void BeginPage(Response& response, const SiteSettings& site, TextView title, TextView status = U"200 OK");

// Writes the closing line of a page.
void EndPage(Response& response);

// The same frame, for the gateway's error page, with the site's addresses:
// those of the settings last given to Use, else the build's.
class BoardFrame : public PageFrame {
 public:
  BoardFrame() : defaults_(DefaultSiteSettings()) {}

  // site outlives its use, until the next Use or UseDefaults.
  void Use(const SiteSettings& site) { site_ = &site; }
  void UseDefaults() { site_ = &defaults_; }

  void Begin(Response& response, TextView title, TextView status) const override {
    BeginPage(response, *site_, title, status);
  }
  void End(Response& response) const override { EndPage(response); }
  Text WebmasterAddress() const override { return FromUtf8(site_->webmaster_address); }

 private:
  const SiteSettings defaults_;
  const SiteSettings* site_ = &defaults_;
};

}  // namespace calendar
