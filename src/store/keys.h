// The board's keys, checked by shape before they reach the store.
//   DayKey:   eight ASCII digits yyyymmdd, then ".dat" (lower case).
//   MonthKey: six ASCII digits yyyymm.
#pragma once

#include "base/text.h"

namespace calendar {

bool IsDayKey(TextView value);
bool IsMonthKey(TextView value);

}  // namespace calendar
