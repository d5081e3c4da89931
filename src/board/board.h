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

  // Takes up the settings file for request (one stat of it, and a read when
  // it changed), its time zone, and from them the request's body limit
  // (larger for an owner's upload: owner_access.h) and deadline. Throws as
  // SettingsCache::Current for a settings file that fails; the error page
  // then has the build's addresses.
  void TakeUp(RequestContext& request) override;

  // The build's FastCGI deadline.
  std::chrono::milliseconds FastCgiDeadline() const noexcept override;

  // Routes request by the first field that holds a key of the right shape,
  // under the settings TakeUp took up. A request that fails after using the
  // store closes it, so that nothing it began reaches the next request.
  void Handle(const RequestContext& request, Response& response) override;

  const PageFrame& Frame() const override { return frame_; }

 private:
  void Route(const RequestContext& request, const SiteSettings& site, bool& store_used, Response& response);
  void ShowMonthPage(const View& view, const MonthPageInput& page, CalendarStore& store, Response& response);

  const Clock& clock_;
  std::optional<SettingsCache> settings_;  // made at the first request
  const BoardFrame frame_;
  BoardStore store_;
  unsigned long long requests_ = 0;
  MonthPageCache month_pages_;
};

}  // namespace calendar
