// Writing an export (JSON Lines, export_format.h) of a store's rows.
#pragma once

#include <string>
#include <vector>

#include "store/store.h"

namespace calendar {

// Writes rows to file, or to standard output for "-". A file is written
// under a temporary name and renamed when complete. Throws a Failure when it
// cannot be written.
void WriteExportFile(const std::vector<DayRow>& rows, const std::string& file);

}  // namespace calendar
