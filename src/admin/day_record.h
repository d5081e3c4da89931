// One calendar day as the admin tool moves it between files: the day's key
// as stored and its entry, with Null kept apart from empty text.
#pragma once

#include <optional>

#include "gateway/text.h"

struct DayRecord {
  Text date;
  std::optional<Text> text;  // std::nullopt where the entry is Null

  bool operator==(const DayRecord&) const = default;
};
