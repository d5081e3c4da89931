// The check of a store, read without changing anything: SQLite's integrity
// check and schema for a file, and the board's own rules for its rows.
#pragma once

#include <string>
#include <vector>

#include "store/store.h"
#include "store/store_location.h"

namespace calendar {

struct StoreCheck {
  long long rows = 0;
  std::vector<std::string> problems;  // one line each
};

// Checks the store at location. An SQLite file is opened read-only and
// checked whole (integrity, schema, keys, one row a day, text entries); a
// PostgreSQL store, which keeps its pages, key and types sound itself, has
// its keys checked through store, the store open there (unused for a file,
// which may be null). Throws a Failure
// (kFailureBadInput) when the file lacks the board's table, and as the
// store throws.
StoreCheck CheckStore(const StoreLocation& location, CalendarStore* store);

}  // namespace calendar
