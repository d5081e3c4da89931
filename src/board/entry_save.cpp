#include <string>

#include "board/modern_pages.h"
#include "board/pages.h"
#include "base/failure.h"
#include "gateway/form_data.h"

namespace calendar {

namespace {

// Who is saving: the client's address and the web server's login name, as
// the request gives them, at the present time.
ChangeOrigin OriginOfRequest(const RequestContext& request, const Clock& clock) {
  return ChangeOrigin{clock.Now(), request.REMOTE_ADDR, request.REMOTE_USER};
}

}  // namespace

void SaveDayEntry(TextView day_key, const RequestContext& request, const std::function<CalendarStore&()>& store,
                  const SiteSettings& site, const Clock& clock, Response& response) {
  // Counted after decoding, so raw bytes and escapes are held to one limit.
  const Text text = FieldValue(request.fields, U"S1");
  if (text.size() > static_cast<size_t>(site.max_entry_characters)) {
    throw Failure(Failure::Cause::kTooLarge,
                  "Entry of " + std::to_string(text.size()) + " characters is over the limit of " +
                      std::to_string(site.max_entry_characters),
                  kFailureOverflow);
  }
  // A UTF-8 page cannot carry U+0000: the modern view would show and send
  // back something else (the classic view keeps the character as it came).
  if (site.view == SiteView::kModern && text.find(U'\0') != Text::npos) {
    throw Failure(Failure::Cause::kUnstorable,
                  "Entry holds the character U+0000 (NUL), which the page cannot show; nothing was saved",
                  kFailureUnstorableText);
  }
  CalendarStore& opened = store();
  opened.SaveDay(day_key, text, OriginOfRequest(request, clock));
  // The modern view answers with the month's address, so that reloading the
  // page the browser shows then stores nothing again.
  if (site.view == SiteView::kModern) {
    response.UseCharset(PageCharset::kUtf8);
    return response.Header(U"303 See Other", SavedDayLocation(response.script_name(), day_key));
  }
  ShowMonth(day_key.substr(0, 6), opened, site, clock, response, FeedLinksOf(request, site));
}

}  // namespace calendar
