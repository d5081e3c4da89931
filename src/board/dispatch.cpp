// Routes a request to one of the board's pages by the first field that holds
// a key of the right shape.
#include "board/pages.h"
#include "gateway/entry.h"
#include "gateway/form_data.h"
#include "store/keys.h"

void RouteRequest() {
  if (Text date = FieldValue(U"date"); IsDayKey(date)) return ShowDayEditor(date);
  if (Text hidden = FieldValue(U"hidden"); IsDayKey(hidden)) return SaveDayEntry(hidden);
  if (Text month = FieldValue(U"month"); IsMonthKey(month)) return ShowMonth(month);
  ShowMonth(CurrentMonthKey());
}
