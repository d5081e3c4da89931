/*
 * Checks the day keys of records before they are written. DayKeySet keeps one bit for each
 * eight-digit key number in one zeroed block. DayKeyProblem parses a key, checks that the day
 * exists, and only then inserts it, so a repeat is caught. RequireDayKeys runs that check over a
 * batch with a fresh set and throws at the first bad record.
 */
#include "store/keys.h"

#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "base/failure.h"
#include "base/calendar_date.h"
#include "store/store.h"

namespace calendar {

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

bool DayKeySet::Insert(std::string_view key) {
  size_t number = 0;
  // The first eight characters are taken as digits unchecked, so key must already have parsed as a
  // DayKey; "19980720.dat" gives 19980720, which is word 312198, bit 48.
  for (char digit : key.substr(0, 8)) number = number * 10 + static_cast<size_t>(digit - '0');
  const std::uint64_t bit = std::uint64_t{1} << (number % kWordBits);
  std::uint64_t& word = words_[number / kWordBits];
  if (word & bit) return false;
  word |= bit;
  return true;
}

const char* DayKeyProblem(std::string_view date, DayKeySet& seen) {
  const std::optional<DayKey> key = ParseDayKey(date);
  // The conditions run in order, so only a key that parses and names a real day is inserted.
  return !key                ? "is not a day key (yyyymmdd.dat)"
         : !IsRealDay(*key)  ? "is not a day of the calendar"
         : !seen.Insert(date) ? "comes twice"
                              : nullptr;
}

void RequireDayKeys(const std::vector<DayRow>& records, const char* what) {
  DayKeySet seen;
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string& date = records[i].date;
    if (const char* why = DayKeyProblem(date, seen)) {
      throw Failure(Failure::Cause::kBadInput,
                    std::string(what) + " " + std::to_string(i + 1) + ": \"" + date + "\" " + why,
                    kFailureBadInput);
    }
  }
}

}  // namespace calendar
