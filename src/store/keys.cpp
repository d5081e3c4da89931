#include "store/keys.h"

#include <set>
#include <string>

#include "base/failure.h"
#include "store/calendar_date.h"
#include "store/store.h"

namespace calendar {

namespace {

bool AllDigits(TextView value) {
  for (char32_t c : value) {
    if (c < U'0' || c > U'9') return false;
  }
  return true;
}

}  // namespace

bool IsDayKey(TextView value) {
  return value.size() == 12 && AllDigits(value.substr(0, 8)) && value.substr(8) == U".dat";
}

bool IsMonthKey(TextView value) { return value.size() == 6 && AllDigits(value); }

bool IsShownDay(TextView key) {
  const int year = KeyFieldNumber(key.substr(0, 4));
  const int month = KeyFieldNumber(key.substr(4, 2));
  const int day = KeyFieldNumber(key.substr(6, 2));
  return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(CalendarMonth{year, month});
}

void RequireDayKeys(const std::vector<DayRow>& records, const char* what) {
  std::set<Text> seen;
  for (size_t i = 0; i < records.size(); ++i) {
    const Text& date = records[i].date;
    const char* why = !IsDayKey(date)               ? "is not a day key (yyyymmdd.dat)"
                      : !IsShownDay(date)           ? "is not a day of the calendar"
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
