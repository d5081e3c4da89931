// The settings file as a long-running process keeps it: read again only
// when its stamp (one stat() call) shows it changed since the last good read,
// and while the file is younger than two seconds by the clock (a rewrite
// within the file system's clock tick leaves the stamp as it was).
#pragma once

#include <optional>
#include <string>

#include "base/clock.h"
#include "site/file_stamp.h"
#include "site/settings_file.h"

namespace calendar {

class SettingsCache {
 public:
  // clock tells the file's age; it outlives the cache.
  SettingsCache(std::string path, const Clock& clock) : path_(std::move(path)), clock_(clock) {}

  // The settings as the file holds them now. Throws as ReadSiteSettings; a
  // file that failed is read again on the next call, so a mended file takes
  // effect at once.
  const SiteSettings& Current();

 private:
  std::string path_;
  const Clock& clock_;
  std::optional<FileStamp> stamp_;  // of the file last read without failure
  SiteSettings settings_;
};

}  // namespace calendar
