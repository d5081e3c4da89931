#include "board/board_store.h"

#include <sys/stat.h>

#include "gateway/platform.h"
#include "gateway/server_setting.h"
#include "site_settings.h"
#include "store/store_location.h"

namespace calendar {

namespace {

constexpr char kDatabaseFileName[] = "calendar.mdb";
constexpr char kApplicationName[] = "calendar.cgi";
// What the board's saves may do to the store; the site owner's tools are not limited.
constexpr SaveRules kBoardSaveRules{kMaxStoreBytes, kHistoryMergeSeconds};

}  // namespace

CalendarStore& BoardStore::Get(const RequestContext& request) {
  std::optional<std::string> conninfo = ServerSetting(request, kDatabaseUrlSetting);
  if (store_ && conninfo_ != conninfo) Close();
  if (!conninfo) return GetSqlite();
  if (!store_) {
    store_ = OpenStore(StoreLocation::Postgres(*conninfo), kApplicationName, kBoardSaveRules);
    ++opened_;
    conninfo_ = std::move(conninfo);
  }
  return *store_;
}

CalendarStore& BoardStore::GetSqlite() {
  struct stat file;
  if (store_ && (stat(path_.c_str(), &file) != 0 || file.st_dev != device_ || file.st_ino != inode_)) Close();
  if (!store_) {
    if (path_.empty()) path_ = ExecutableDirectory() + "/" + kDatabaseFileName;
    store_ = OpenStore(StoreLocation::SqliteFile(path_, kDatabaseFileName), kApplicationName, kBoardSaveRules);
    ++opened_;
    // The file exists once opened; a stat that fails leaves an identity no
    // file has, so the next Get opens it again.
    if (stat(path_.c_str(), &file) == 0) {
      device_ = file.st_dev;
      inode_ = file.st_ino;
    } else {
      device_ = 0;
      inode_ = 0;
    }
  }
  return *store_;
}

std::optional<BoardStore::Version> BoardStore::ReadVersion() {
  if (!store_) return std::nullopt;
  std::optional<ContentVersion> content = store_->ReadContentVersion();
  if (!content) return std::nullopt;
  return Version{opened_, *content};
}

void BoardStore::Close() {
  store_.reset();
  conninfo_.reset();
}

}  // namespace calendar
