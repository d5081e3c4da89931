// A backup of a whole store, entries and history, as an SQLite file of the
// board's schema, taken while saves go on.
#pragma once

#include <string>

#include "store/store.h"
#include "store/store_location.h"

namespace calendar {

// Writes into path, an SQLite file that does not exist yet or is empty, a
// consistent copy of the store at location: an SQLite file page by page with
// SQLite's online backup API, in one step between two saves; a PostgreSQL
// store (open as store; null for a file) by its rows and then its history, read in one
// snapshot, written as calendar-admin copy writes them into a new file. The
// copy must pass SQLite's integrity check. Returns how many rows it holds.
// Throws an internal Failure when a lock is not had in time, the copy fails
// or fails the check (kFailureIo), and a Failure (kFailureBadInput) when the
// file at location lacks the board's table. The caller removes path after a
// failure.
long long BackUpStore(const StoreLocation& location, CalendarStore* store, const std::string& path);

}  // namespace calendar
