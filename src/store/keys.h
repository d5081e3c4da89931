// The check of a batch of rows' day keys before they are written.
#pragma once

#include <vector>

#include "base/text.h"

namespace calendar {

struct DayRow;

// Throws a Failure (kFailureBadInput) naming the record's place, counted from
// 1 as a "what" ("line", "row"), unless every record's date is a DayKey of a
// day that exists, and no day comes twice.
void RequireDayKeys(const std::vector<DayRow>& records, const char* what);

}  // namespace calendar
