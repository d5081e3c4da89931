// What tells a file's versions apart without reading it: one stat() call.
#pragma once

#include <sys/stat.h>

#include <string>

namespace calendar {

struct FileStamp {
  // 0, or the errno of a path that leads to no file (then only a link's own
  // stamp, where the path is a link to nothing, is kept).
  int missing = 0;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modified_seconds = 0;
  long modified_nanoseconds = 0;
  long long changed_seconds = 0;
  long changed_nanoseconds = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file path leads to, following links. A file replaced
// (renamed over), rewritten, touched or retargeted through its link gets
// another stamp. Never throws.
FileStamp StampOf(const std::string& path);

}  // namespace calendar
