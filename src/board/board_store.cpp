#include "board/board_store.h"

#include "base/executable_directory.h"
#include "gateway/server_setting.h"
#include "store/store_location.h"

namespace calendar {

namespace {

constexpr char kApplicationName[] = "calendar.cgi";

// Where the request's store is: the server setting's connection string, the
// settings file's database (a path relative to the executable's directory,
// where the settings file is), or calendar.mdb beside the executable.
StoreLocation LocationOf(const RequestContext& request, const SiteSettings& site, const std::string& directory) {
  return ResolveStoreLocation({.option = std::nullopt,
                               .url = ServerSetting(request, kDatabaseUrlSetting),
                               .database = site.database,
                               .settings_directory = directory,
                               .board_directory = directory});
}

// What the board's saves may do to the store; the site owner's tools are not limited.
// The board's connection caches what one read or save touches (a few levels of
// the tables' trees and their leaves): a FastCGI process that read a month of
// the largest entries keeps no more of it than that.
constexpr int kBoardCachePages = 16;

SaveRules RulesOf(const SiteSettings& site) {
  return SaveRules{site.max_store_bytes, site.history_merge_seconds, kBoardCachePages};
}

bool SameRules(const SaveRules& a, const SaveRules& b) {
  return a.max_store_bytes == b.max_store_bytes && a.history_merge_seconds == b.history_merge_seconds;
}

}  // namespace

CalendarStore& BoardStore::Get(const RequestContext& request, const SiteSettings& site) {
  if (directory_.empty()) directory_ = ExecutableDirectory();
  const StoreLocation location = LocationOf(request, site, directory_);
  const SaveRules rules = RulesOf(site);
  if (store_ && (location.where != where_ || !SameRules(rules, rules_))) Close();
  // A file written since (by a save, or overwritten in place by a copy whose
  // change counter SQLite would take for its own) is opened afresh.
  if (store_ && !location.is_postgres() && StampOf(where_) != stamp_) Close();
  if (store_) return *store_;
  store_ = OpenStore(location, kApplicationName, rules);
  ++opened_;
  where_ = location.where;
  rules_ = rules;
  // Taken once opened: whatever changes the file after it opens it again.
  if (!location.is_postgres()) stamp_ = StampOf(where_);
  return *store_;
}

StoreLocation BoardStore::Location(const RequestContext& request, const SiteSettings& site) {
  if (directory_.empty()) directory_ = ExecutableDirectory();
  return LocationOf(request, site, directory_);
}

std::optional<BoardStore::Stamp> BoardStore::ReadStamp() {
  if (!store_) return std::nullopt;
  std::optional<ContentStamp> content = store_->ReadContentStamp();
  if (!content) return std::nullopt;
  return Stamp{opened_, *content};
}

void BoardStore::Close() {
  store_.reset();
  where_.clear();
}

}  // namespace calendar
