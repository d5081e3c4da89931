// Reading an export (JSON Lines, export_format.h) a line at a time, in memory
// that does not grow with the file: each record is checked as it is read.
#pragma once

#include <optional>
#include <string>

#include "admin/database_guard.h"
#include "store/keys.h"
#include "store/store.h"

namespace calendar {

class ExportReader {
 public:
  // Reads input, after start: bytes already read from its beginning.
  ExportReader(InputFile& input, std::string start = {});

  // The next record; nullopt after the last. Throws a Failure
  // (kFailureBadInput) naming the line, counted from 1, when a line is not
  // an entry, its date is not a day of the calendar (DayKeyProblem) or its
  // day came before; and as InputFile::Read throws.
  std::optional<DayRow> Next();

  size_t records() const { return records_; }
  size_t nulls() const { return nulls_; }

 private:
  // The next line, without its "\n"; nullopt at the end of the input.
  std::optional<std::string_view> NextLine();

  InputFile& input_;
  std::string buffer_;
  size_t start_ = 0;  // of the first byte of buffer_ not yet handed out
  bool at_end_ = false;
  long line_ = 0;
  long first_blank_ = 0;  // a blank line not yet known to be at the end
  DayKeySet seen_;
  size_t records_ = 0;
  size_t nulls_ = 0;
};

}  // namespace calendar
