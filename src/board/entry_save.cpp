#include <string>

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
                  const SiteSettings& site, const View& view, const Clock& clock, Response& response) {
  // Counted after decoding, so raw bytes and escapes are held to one limit.
  const Text text = FieldValue(request.fields, U"S1");
  if (text.size() > static_cast<size_t>(site.max_entry_characters)) {
    throw Failure(Failure::Cause::kTooLarge,
                  "Entry of " + std::to_string(text.size()) + " characters is over the limit of " +
                      std::to_string(site.max_entry_characters),
                  kFailureOverflow);
  }
  view.RequireShowable(text);
  CalendarStore& opened = store();
  opened.SaveDay(day_key, text, OriginOfRequest(request, clock));
  view.AnswerSave(day_key, request, opened, site, clock, response);
}

}  // namespace calendar
