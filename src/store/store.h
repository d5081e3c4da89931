// The calendar store: the day entries, one row per DayKey. A backend
// implements this interface; the board and the admin tool open one by an
// explicit location (sqlite_store.h). Every method throws an internal
// Failure when the backend fails; a write that throws has changed nothing.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "gateway/text.h"
#include "store/calendar_date.h"

struct DayRow {
  Text date;                    // the DayKey as stored
  std::optional<Text> caldata;  // empty where the entry is Null; "" is not Null

  bool operator==(const DayRow&) const = default;
};

// What a write of rows does where the store already holds rows.
enum class WriteRule {
  kIntoEmpty,      // throws, writing nothing, when the store holds any row
  kReplaceAll,     // the store ends up holding exactly the given rows
  kKeepExisting,   // a given row whose day the store holds is passed over
  kPreferWritten,  // a given row replaces the stored row of its day
};

class CalendarStore {
 public:
  virtual ~CalendarStore() = default;

  // The rows of the days month shows, day 01 up to its last day, in key
  // order. Rows under other keys with the month's digits ("yyyymm00.dat",
  // "yyyymm32.dat") are not read.
  std::vector<DayRow> ListMonth(CalendarMonth month);

  // Every row whose key lies from first_key to last_key, both included, in
  // key order.
  virtual std::vector<DayRow> ListDays(TextView first_key, TextView last_key) = 0;

  // Every row, in key order.
  virtual std::vector<DayRow> AllRows() = 0;

  // The entry of day_key; empty when there is no row or its entry is Null.
  virtual Text ReadDay(TextView day_key) = 0;

  // Stores text for day_key as one transaction: no row and empty text stores
  // nothing; no row and text adds the row; an existing row gets text, or Null
  // when text is empty, and is never removed.
  virtual void SaveDay(TextView day_key, TextView text) = 0;

  // Writes the rows next supplies, as they are (Null stays Null, "" stays
  // ""), in one transaction under rule. next returns one row per call and
  // nullopt after the last; it may throw. Throws, leaving the store as it
  // was, when next throws, when a key is not a DayKey, when a day comes
  // twice, or when rule is kIntoEmpty and the store holds a row. Returns how
  // many rows were written.
  virtual size_t WriteRowsFrom(const std::function<std::optional<DayRow>()>& next, WriteRule rule) = 0;

  // WriteRowsFrom over rows.
  size_t WriteRows(const std::vector<DayRow>& rows, WriteRule rule);
};

// Failure number of rows WriteRowsFrom refuses.
constexpr long kFailureRowsRefused = 5;

// For backends' WriteRowsFrom: throws unless row's key is a DayKey not in
// seen, and adds it there.
void CheckRowToWrite(const DayRow& row, std::set<Text>& seen);
