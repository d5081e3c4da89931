#include "admin/history_view.h"

#include <algorithm>
#include <cstdio>

#include "base/iso_time.h"

namespace calendar {

namespace {

// How much of a first line a table shows, in characters.
constexpr size_t kShownLineLength = 60;

std::string OrDash(TextView text) { return text.empty() ? "-" : TerminalSafe(text, false); }

// The first line of text, cut at kShownLineLength characters.
std::string FirstLine(TextView text) {
  TextView line = text.substr(0, text.find_first_of(U"\r\n"));
  if (line.size() <= kShownLineLength) return TerminalSafe(line, false);
  return TerminalSafe(line.substr(0, kShownLineLength), false) + "...";
}

std::string Described(const std::optional<Text>& text) {
  if (!text) return "(no entry)";
  return std::to_string(text->size()) + "  " + FirstLine(*text);
}

// The first line of text in quotes, "(no entry)" for empty text.
std::string Quoted(TextView text) {
  if (text.empty()) return "(no entry)";
  std::string quoted(1, '"');
  quoted += FirstLine(text);
  quoted += '"';
  return quoted;
}

// Lines of cells, each column as wide as its widest cell, or as widths when
// wider (counting bytes, which the ASCII columns before the last are);
// widths becomes the widths used.
std::string Columns(const std::vector<std::vector<std::string>>& rows, std::vector<size_t>& widths) {
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (size_t i = 0; i + 1 < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    out += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
  }
  return out;
}

}  // namespace

std::string TerminalSafe(TextView text, bool keep_line_breaks) {
  std::string out;
  for (char32_t c : text) {
    const bool line_break = c == U'\r' || c == U'\n';
    if ((c < 0x20 && c != U'\t' && !(keep_line_breaks && line_break)) || (c >= 0x7F && c < 0xA0)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
      out += escape;
    } else if (c == U'\\') {
      out += "\\\\";
    } else {
      out += ToUtf8(TextView(&c, 1));
    }
  }
  return out;
}

std::string VersionTable::Lines(const std::vector<Version>& versions) {
  std::vector<std::vector<std::string>> rows;
  if (!headed_) rows.push_back({"VERSION", "DAY", "CHANGED AT", "ADDRESS", "USER", "LENGTH  replaced text"});
  headed_ = true;
  for (const Version& v : versions) {
    rows.push_back({std::to_string(v.id), ToUtf8(v.date), FormatLocalTime(v.changed_by.time),
                    OrDash(v.changed_by.address), OrDash(v.changed_by.user), Described(v.caldata)});
  }
  return Columns(rows, widths_);
}

std::string RevertPlanLines(const std::vector<RevertStep>& steps) {
  std::vector<std::vector<std::string>> rows;
  for (const RevertStep& step : steps) {
    rows.push_back({ToUtf8(step.date), "version " + std::to_string(step.version_id), Quoted(step.current), "->",
                    Quoted(step.restored.value_or(Text()))});
  }
  std::vector<size_t> widths;
  return Columns(rows, widths);
}

}  // namespace calendar
