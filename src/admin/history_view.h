// How calendar-admin shows entries' history on a terminal: UTF-8, with the
// control characters a visitor may have saved made visible, so that no entry
// can move the cursor or retitle the owner's terminal.
#pragma once

#include <string>
#include <vector>

#include "store/revert.h"
#include "store/store.h"

namespace calendar {

// text as UTF-8 with every control character but tab, CR and LF (when
// keep_line_breaks) written as "\x1b" and the like.
std::string TerminalSafe(TextView text, bool keep_line_breaks);

// The table of versions: "VERSION  DAY  CHANGED AT  ADDRESS  USER  LENGTH
// replaced text" and one line per version: the text a change replaced, its
// length in characters and its first line, "(no entry)" where there was none.
// An empty address or user shows as "-". Written a batch of lines at a time,
// each column as wide as its widest cell so far, so that a long table takes
// no more memory than a batch.
class VersionTable {
 public:
  // The heading and the lines of versions; later batches follow with Lines.
  std::string Lines(const std::vector<Version>& versions);

 private:
  std::vector<size_t> widths_;
  bool headed_ = false;
};

// One line per step: the day, the entry now and what goes back.
std::string RevertPlanLines(const std::vector<RevertStep>& steps);

}  // namespace calendar
