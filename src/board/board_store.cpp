#include "board/board_store.h"

#include <sys/stat.h>

#include "gateway/platform.h"
#include "store/sqlite_store.h"

namespace {

constexpr char kDatabaseFileName[] = "calendar.mdb";

}  // namespace

CalendarStore& BoardStore::Get() {
  struct stat file;
  if (store_ && (stat(path_.c_str(), &file) != 0 || file.st_dev != device_ || file.st_ino != inode_)) Close();
  if (!store_) {
    if (path_.empty()) path_ = ExecutableDirectory() + "/" + kDatabaseFileName;
    store_ = OpenSqliteStore(path_, kDatabaseFileName);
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

void BoardStore::Close() { store_.reset(); }
