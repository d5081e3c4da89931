// The export format: JSON Lines, one day a line, in UTF-8.
//   {"date": "19980720.dat", "text": "Meeting\r\nat ten"}
//   {"date": "19980721.dat", "text": null}
// Every character survives: CR, LF, NUL and characters outside CP932 are kept,
// control characters are written as JSON escapes, all else as UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace calendar {

// Appends the line of record, with its final "\n", to out.
void AppendExportLine(const DayRow& record, std::string& out);

// The records of an export, in line order. A line must be one JSON object
// with exactly the members "date" (a string) and "text" (a string or null);
// the last line may lack its "\n", blank lines may follow it and a UTF-8
// byte-order mark may precede the first. Anything else, invalid UTF-8 and a lone
// surrogate escape included, throws a Failure (kFailureBadInput) whose
// description names the line number, counted from 1.
std::vector<DayRow> ParseExport(std::string_view content);

// The record of line (without its "\n"), line number of an export; throws
// as ParseExport does.
DayRow ParseExportLine(std::string_view line, long number);

// Whether line is blank: only blank lines may follow an export's last line.
bool IsBlankExportLine(std::string_view line);

}  // namespace calendar
