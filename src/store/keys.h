// The check of day keys before rows are written: one at a time, against the
// keys seen so far, or a batch at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace calendar {

struct DayRow;

// Which DayKeys were seen, in memory that does not grow with their number: a
// bit for each of the 10^8 keys, reserved zeroed (12.5 MB of address space)
// so that only the pages of the years seen are ever touched.
class DayKeySet {
 public:
  DayKeySet();
  // Adds key, a DayKey; returns false when it was there already.
  bool Insert(std::string_view key);

 private:
  struct Free {
    void operator()(std::uint64_t* words) const;
  };
  std::unique_ptr<std::uint64_t[], Free> words_;
};

// What is wrong with date as the key of a record to bring in: not a DayKey,
// not a day of the calendar, or a day seen already (it is added to seen);
// nullptr when nothing is.
const char* DayKeyProblem(std::string_view date, DayKeySet& seen);

// Throws a Failure (kFailureBadInput) naming the record's place, counted from
// 1 as a "what" ("line", "row"), unless every record's date is a DayKey of a
// day that exists, and no day comes twice.
void RequireDayKeys(const std::vector<DayRow>& records, const char* what);

}  // namespace calendar
