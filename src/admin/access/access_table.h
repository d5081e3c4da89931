// Reading the text columns of a table in an Access (Jet) file with libmdb.
// The file is checked first (CheckAccessFile); libmdb then runs in a child
// process with a time limit and bounded output (RunBoundedChild), with the
// environment variables it reads cleared, and anything it writes to standard
// output or error counts as a damaged file. Values are taken from the stored
// bytes, never from libmdb's bound (and silently cut) strings: Null comes
// from the row's null flags, memo values are followed page by page and must
// match the length in their header, and text is decoded by DecodeJet4Text or
// DecodeJet3Text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "admin/access/bounded_child.h"
#include "store/store.h"
#include "base/text.h"

namespace calendar {

struct AccessReadOptions {
  int code_page = 0;   // Jet3 text's code page; 0: the one in the file's header
  ChildLimits limits;  // for the child that runs libmdb
};

using AccessRow = std::vector<std::optional<Text>>;  // std::nullopt for Null

// The values of columns (text or memo columns, names compared without case)
// of every row of table, in the file's row order. Throws a Failure
// (kFailureBadInput, or kFailureNoInput when the file cannot be opened) with
// one line naming path for: a file CheckAccessFile refuses, a missing table
// or column, a column of another type, a damaged memo, a crash, a time or
// output limit passed, and any message from libmdb.
std::vector<AccessRow> ReadAccessTable(const std::string& path, const std::string& table,
                                       const std::vector<std::string>& columns,
                                       const AccessReadOptions& options = {});

// The old board's calendar.mdb: table "Calendar", a "Date" text column
// holding the day key and a "caldata" memo that may be Null. Every row, in
// the file's row order, exactly as stored: Null stays Null and empty text
// stays empty text (what to store for them, and which dates are day keys, is
// for the import to decide). A Null "Date" yields an empty date. Throws what
// ReadAccessTable throws.
std::vector<DayRow> ReadAccessCalendar(const std::string& path, const AccessReadOptions& options = {});

}  // namespace calendar
