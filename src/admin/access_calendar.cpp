/*
 * Turns each Calendar row into a DayRow; a Null Date becomes empty text, and a Null caldata stays
 * Null.
 */
#include "admin/access_calendar.h"

std::vector<DayRow> ReadAccessCalendar(const std::string& path, const AccessReadOptions& options) {
  std::vector<DayRow> days;
  for (AccessRow& row : ReadAccessTable(path, "Calendar", {"Date", "caldata"}, options)) {
    days.push_back(DayRow{row[0].value_or(Text()), std::move(row[1])});
  }
  return days;
}
