// The calendar store: the day entries, one per DayKey, as the pages need them.
// A backend implements this interface; OpenStore picks the configured one.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "gateway/text.h"

struct DayRow {
  Text date;                    // the DayKey as stored
  std::optional<Text> caldata;  // empty where the entry was cleared (Null)
};

class CalendarStore {
 public:
  virtual ~CalendarStore() = default;

  // Every row whose key begins with month_key (six digits), in key order.
  virtual std::vector<DayRow> ListMonth(TextView month_key) = 0;

  // The entry of day_key; empty when there is no row or its entry is Null.
  virtual Text ReadDay(TextView day_key) = 0;

  // Stores text for day_key as one transaction: no row and empty text stores
  // nothing; no row and text adds the row; an existing row gets text, or Null
  // when text is empty, and is never removed.
  virtual void SaveDay(TextView day_key, TextView text) = 0;
};

// Opens the board's database: "calendar.mdb" beside the executable, created
// with its table when missing. Throws an internal Failure when it cannot.
std::unique_ptr<CalendarStore> OpenStore();
