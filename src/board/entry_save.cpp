#include "board/pages.h"
#include "gateway/form_data.h"

void SaveDayEntry(TextView day_key, CalendarStore& store) {
  store.SaveDay(day_key, FieldValue(U"S1"));
  ShowMonth(day_key.substr(0, 6), store);
}
