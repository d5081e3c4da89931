// The board's keys, checked by shape before they reach the store.
//   DayKey:   eight ASCII digits yyyymmdd, then ".dat" (lower case).
//   MonthKey: six ASCII digits yyyymm.
#pragma once

#include <vector>

#include "base/text.h"

namespace calendar {

struct DayRow;

bool IsDayKey(TextView value);
bool IsMonthKey(TextView value);

// Whether a month page shows the day of key, a DayKey: its year, month and
// day exist.
bool IsShownDay(TextView key);

// Throws a Failure (kFailureBadInput) naming the record's place, counted from
// 1 as a "what" ("line", "row"), unless every record's date is a DayKey of a
// day that exists, and no day comes twice.
void RequireDayKeys(const std::vector<DayRow>& records, const char* what);

}  // namespace calendar
