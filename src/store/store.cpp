#include "store/store.h"

std::vector<DayRow> CalendarStore::ListMonth(CalendarMonth month) {
  return ListDays(DayKeyOf(month, 1), DayKeyOf(month, DaysInMonth(month)));
}

size_t CalendarStore::WriteRows(const std::vector<DayRow>& rows, WriteRule rule) {
  auto row = rows.begin();
  return WriteRowsFrom([&]() -> std::optional<DayRow> { return row == rows.end() ? std::nullopt : std::optional(*row++); },
                       rule);
}
