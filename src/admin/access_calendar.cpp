#include "admin/access_calendar.h"

std::vector<DayRecord> ReadAccessCalendar(const std::string& path, const AccessReadOptions& options) {
  std::vector<DayRecord> days;
  for (AccessRow& row : ReadAccessTable(path, "Calendar", {"Date", "caldata"}, options)) {
    days.push_back(DayRecord{row[0].value_or(Text()), std::move(row[1])});
  }
  return days;
}
