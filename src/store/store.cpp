#include "store/store.h"

#include "gateway/failure.h"
#include "store/keys.h"

std::vector<DayRow> CalendarStore::ListMonth(CalendarMonth month) {
  return ListDays(DayKeyOf(month, 1), DayKeyOf(month, DaysInMonth(month)));
}

size_t CalendarStore::WriteRows(const std::vector<DayRow>& rows, WriteRule rule) {
  auto row = rows.begin();
  return WriteRowsFrom([&]() -> std::optional<DayRow> { return row == rows.end() ? std::nullopt : std::optional(*row++); },
                       rule);
}

void CheckRowToWrite(const DayRow& row, std::set<Text>& seen) {
  if (!IsDayKey(row.date)) {
    ThrowInternal("Rows to write: \"" + ToUtf8(row.date) + "\" is not a day key", kFailureRowsRefused);
  }
  if (!seen.insert(row.date).second) {
    ThrowInternal("Rows to write: day " + ToUtf8(row.date) + " comes twice", kFailureRowsRefused);
  }
}
