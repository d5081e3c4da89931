// The board as the gateway's request handler: routes each request to one of
// its pages, over the store it keeps for the process, at the time its clock
// gives, under the site's settings file ("calendar.conf" beside the
// executable), read again whenever it changed. From its second request on
// (a FastCGI process), it keeps the last month page it showed
// (month_page_cache.h).
#pragma once

#include <optional>

#include "base/clock.h"
#include "board/board_frame.h"
#include "board/board_store.h"
#include "board/feeds.h"
#include "board/month_page_cache.h"
#include "board/view.h"
#include "gateway/request_path.h"
#include "site/settings_cache.h"

namespace calendar {

class Board : public RequestHandler {
 public:
  // clock outlives the board.
  explicit Board(const Clock& clock) : clock_(clock) {}

  // Takes up the settings file for the request about to be read (its time
  // zone, its addresses for the error page) and answers its body limit
  // (larger for an owner's upload: owner_access.h).
  // Throws as SettingsCache::Current for a settings file that fails; the
  // error page then has the build's addresses.
  int32_t MaxBodyBytes(Exchange& exchange) override;

  // The settings' FastCGI deadline; the build's when the file fails.
  std::chrono::milliseconds FastCgiDeadline() noexcept override;

  // Routes request by the first field that holds a key of the right shape,
  // under the settings MaxBodyBytes took up (taken up again when it was not
  // asked). A request that fails after using the store closes it, so that
  // nothing it began reaches the next request.
  void Handle(const RequestContext& request, Response& response) override;

  const PageFrame& Frame() const override { return frame_; }

 private:
  const SiteSettings& TakeUpSettings();
  void Route(const RequestContext& request, const SiteSettings& site, Response& response);
  void ShowMonthPage(const View& view, const MonthPageInput& page, CalendarStore& store, Response& response);

  const Clock& clock_;
  std::optional<SettingsCache> settings_;  // made at the first request
  const SiteSettings* site_ = nullptr;     // the request's, from MaxBodyBytes to the end of Handle
  BoardFrame frame_;
  BoardStore store_;
  bool store_used_ = false;
  unsigned long long requests_ = 0;
  MonthPageCache month_pages_;
};

}  // namespace calendar
