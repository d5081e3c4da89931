// The old board's Access calendar.mdb: table "Calendar", a "Date" text
// column holding the day key and a "caldata" memo that may be Null.
#pragma once

#include <string>
#include <vector>

#include "admin/access_table.h"
#include "store/store.h"

// Every row of the Calendar table, in the file's row order, exactly as
// stored: Null stays Null and empty text stays empty text (what to store for
// them, and which dates are day keys, is for the import to decide). A Null
// "Date" yields an empty date. Throws what ReadAccessTable throws.
std::vector<DayRow> ReadAccessCalendar(const std::string& path, const AccessReadOptions& options = {});
