#include "store/sqlite_link_guard.h"

#include <sqlite3.h>

namespace calendar {

namespace {

sqlite3_vfs* base_vfs = nullptr;

// SQLite resolves the links of a database's path itself, then opens the
// result and its journals with O_NOFOLLOW; refusing a path that needed
// resolving leaves no link followed at all.
int FullPathnameWithoutLinks(sqlite3_vfs*, const char* name, int size, char* out) {
  const int rc = base_vfs->xFullPathname(base_vfs, name, size, out);
  return rc == SQLITE_OK_SYMLINK ? SQLITE_CANTOPEN_SYMLINK : rc;
}

}  // namespace

void RefuseLinksInSqlite() {
  static sqlite3_vfs guarded;
  if (base_vfs) return;
  base_vfs = sqlite3_vfs_find(nullptr);
  guarded = *base_vfs;
  guarded.zName = "calendar-admin-no-links";
  guarded.xFullPathname = FullPathnameWithoutLinks;
  sqlite3_vfs_register(&guarded, 1);
}

}  // namespace calendar
