/*
 * Splits an export into lines from a buffer refilled in 64 KiB reads, and turns each non-blank
 * line into a checked DayRow. NextLine returns views into buffer_, which stay valid only until the
 * next call, because erase and resize may move the bytes. Next therefore parses each line before
 * asking for another.
 */
#include "admin/export_reader.h"

#include "base/failure.h"
#include "store/export_format.h"

namespace calendar {

namespace {

constexpr size_t kReadBytes = 65536;

}  // namespace

ExportReader::ExportReader(InputFile& input, std::string start) : input_(input), buffer_(std::move(start)) {}

std::optional<std::string_view> ExportReader::NextLine() {
  // After a refill, searched starts at the end of the bytes carried over, so the partial line
  // already searched is not scanned again.
  for (size_t searched = start_;;) {
    const size_t end = buffer_.find('\n', searched);
    if (end != std::string::npos) {
      const std::string_view line = std::string_view(buffer_).substr(start_, end - start_);
      start_ = end + 1;
      return line;
    }
    if (at_end_) {
      // A last line without a newline is still returned; an empty remainder ends the input.
      if (start_ == buffer_.size()) return std::nullopt;
      const std::string_view line = std::string_view(buffer_).substr(start_);
      start_ = buffer_.size();
      return line;
    }
    // Keeps only the line being read: the buffer holds one line and a read.
    buffer_.erase(0, start_);
    searched = buffer_.size();
    start_ = 0;
    const size_t held = buffer_.size();
    buffer_.resize(held + kReadBytes);
    const size_t got = input_.Read(buffer_.data() + held, kReadBytes);
    buffer_.resize(held + got);
    at_end_ = got == 0;
  }
}

std::optional<DayRow> ExportReader::Next() {
  for (;;) {
    std::optional<std::string_view> line = NextLine();
    if (!line) return std::nullopt;
    ++line_;
    // A byte-order mark some editors write.
    if (line_ == 1 && line->starts_with("\xEF\xBB\xBF")) line->remove_prefix(3);
    if (IsBlankExportLine(*line)) {
      if (first_blank_ == 0) first_blank_ = line_;
      continue;
    }
    // Blank lines may only end the file.
    if (first_blank_ != 0) ParseExportLine("", first_blank_);
    DayRow record = ParseExportLine(*line, line_);
    // seen_ collects every date read so far, so DayKeyProblem can refuse a day that came before.
    if (const char* why = DayKeyProblem(record.date, seen_)) {
      throw Failure(Failure::Cause::kBadInput,
                    "line " + std::to_string(line_) + ": \"" + record.date + "\" " + why, kFailureBadInput);
    }
    ++records_;
    if (!record.caldata) ++nulls_;
    return record;
  }
}

}  // namespace calendar
