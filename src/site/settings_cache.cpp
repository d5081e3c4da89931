#include "site/settings_cache.h"

#include <cerrno>

namespace calendar {

namespace {

// File times advance by the kernel's clock tick, not by the nanosecond: a
// file rewritten at the same size within a tick keeps its stamp. A stamp is
// trusted only once its change time is this far behind the reading.
constexpr long long kSettleSeconds = 2;

bool Settled(const FileStamp& stamp, long long now) {
  if (stamp.missing != 0) return true;
  return now - stamp.changed_seconds >= kSettleSeconds && now - stamp.modified_seconds >= kSettleSeconds;
}

}  // namespace

const SiteSettings& SettingsCache::Current() {
  // Stamped before reading: a change while reading is seen on the next call.
  FileStamp now = StampOf(path_);
  if (stamp_ && *stamp_ == now) return settings_;
  stamp_.reset();
  // No file and no link in its place: the stamp has said all that opening
  // it would (the defaults), in one call instead of three.
  const bool absent = now.missing == ENOENT && now.inode == 0;
  settings_ = absent ? DefaultSiteSettings() : ReadSiteSettings(path_);
  if (Settled(now, clock_.Now())) stamp_ = now;
  return settings_;
}

}  // namespace calendar
