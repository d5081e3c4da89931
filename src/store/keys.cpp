#include "store/keys.h"

#include <set>
#include <string>

#include "base/failure.h"
#include "base/calendar_date.h"
#include "store/store.h"

namespace calendar {

void RequireDayKeys(const std::vector<DayRow>& records, const char* what) {
  std::set<Text> seen;
  for (size_t i = 0; i < records.size(); ++i) {
    const Text& date = records[i].date;
    const std::optional<DayKey> key = ParseDayKey(date);
    const char* why = !key                          ? "is not a day key (yyyymmdd.dat)"
                      : !IsRealDay(*key)            ? "is not a day of the calendar"
                      : !seen.insert(date).second   ? "comes twice"
                                                    : nullptr;
    if (why) {
      throw Failure(Failure::Cause::kBadInput,
                    std::string(what) + " " + std::to_string(i + 1) + ": \"" + ToUtf8(date) + "\" " + why,
                    kFailureBadInput);
    }
  }
}

}  // namespace calendar
