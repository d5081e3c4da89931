// Routes a request to one of the board's pages by the first field that holds
// a key of the right shape. A save is taken only by POST from the board's own
// pages.
#include "board/pages.h"
#include "board/save_guard.h"
#include "gateway/entry.h"
#include "gateway/form_data.h"
#include "gateway/request.h"
#include "store/keys.h"

void RouteRequest() {
  if (Text date = FieldValue(U"date"); IsDayKey(date)) return ShowDayEditor(date);
  if (Text hidden = FieldValue(U"hidden"); IsDayKey(hidden)) {
    const RequestContext& r = request_context;
    RequirePostForSave(r.REQUEST_METHOD);
    RequireSameOrigin(r.HTTP_SEC_FETCH_SITE, r.HTTP_ORIGIN, r.HTTP_HOST);
    return SaveDayEntry(hidden);
  }
  if (Text month = FieldValue(U"month"); IsMonthKey(month)) return ShowMonth(month);
  ShowMonth(CurrentMonthKey());
}
