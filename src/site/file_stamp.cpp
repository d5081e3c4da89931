/*
 * Builds a file's stamp from stat(), falling back to lstat() when the path leads nowhere so that a
 * link to nothing still keeps its own stamp, and records stat's errno in missing.
 */
#include "site/file_stamp.h"

#include <errno.h>

namespace calendar {

namespace {

FileStamp StampOfStat(const struct stat& st) {
  FileStamp stamp;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.modified_seconds = st.st_mtim.tv_sec;
  stamp.modified_nanoseconds = st.st_mtim.tv_nsec;
  stamp.changed_seconds = st.st_ctim.tv_sec;
  stamp.changed_nanoseconds = st.st_ctim.tv_nsec;
  return stamp;
}

}  // namespace

FileStamp StampOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return StampOfStat(st);
  // errno is saved here because the lstat call below may overwrite it.
  const int err = errno;
  FileStamp stamp = lstat(path.c_str(), &st) == 0 ? StampOfStat(st) : FileStamp{};
  stamp.missing = err;
  return stamp;
}

}  // namespace calendar
