// Writing an export (JSON Lines, export_format.h) of a store's rows.
#pragma once

#include <string>

#include "store/store.h"

namespace calendar {

// Writes every row of store to file, or to standard output for "-", read in
// batches (CalendarStore::ForEachRow) and written as they come, so neither
// memory nor a read of the store is held for the whole. A file is written
// under a temporary name and renamed when complete. Returns how many rows
// were written; throws a Failure when they cannot be read or written.
size_t WriteExportFile(CalendarStore& store, const std::string& file);

}  // namespace calendar
