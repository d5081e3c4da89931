#include "store/store.h"

std::vector<DayRow> CalendarStore::ListMonth(CalendarMonth month) {
  return ListDays(DayKeyOf(month, 1), DayKeyOf(month, DaysInMonth(month)));
}
