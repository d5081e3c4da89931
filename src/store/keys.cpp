#include "store/keys.h"

#include <cstdlib>
#include <new>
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

namespace {

constexpr size_t kDayKeys = 100'000'000;
constexpr size_t kWordBits = 64;

}  // namespace

void DayKeySet::Free::operator()(std::uint64_t* words) const { std::free(words); }

// calloc, not new: a large zeroed block is mapped, not written.
DayKeySet::DayKeySet()
    : words_(static_cast<std::uint64_t*>(std::calloc(kDayKeys / kWordBits + 1, sizeof(std::uint64_t)))) {
  if (!words_) throw std::bad_alloc();
}

bool DayKeySet::Insert(TextView key) {
  size_t number = 0;
  for (char32_t digit : key.substr(0, 8)) number = number * 10 + (digit - U'0');
  const std::uint64_t bit = std::uint64_t{1} << (number % kWordBits);
  std::uint64_t& word = words_[number / kWordBits];
  if (word & bit) return false;
  word |= bit;
  return true;
}

const char* DayKeyProblem(TextView date, DayKeySet& seen) {
  return !IsDayKey(date)        ? "is not a day key (yyyymmdd.dat)"
         : !IsShownDay(date)    ? "is not a day of the calendar"
         : !seen.Insert(date)   ? "comes twice"
                                : nullptr;
}

void RequireDayKeys(const std::vector<DayRow>& records, const char* what) {
  DayKeySet seen;
  for (size_t i = 0; i < records.size(); ++i) {
    const Text& date = records[i].date;
    if (const char* why = DayKeyProblem(date, seen)) {
      throw Failure(Failure::Cause::kBadInput,
                    std::string(what) + " " + std::to_string(i + 1) + ": \"" + ToUtf8(date) + "\" " + why,
                    kFailureBadInput);
    }
  }
}

}  // namespace calendar
