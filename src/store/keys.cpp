#include "store/keys.h"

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

}  // namespace calendar
