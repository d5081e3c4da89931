/*
 * Copies one SQLite database over another through the online backup API in a single step, throwing
 * through into's ThrowError on failure.
 */
#include "admin/sqlite_copy.h"

#include <sqlite3.h>

#include "store/sqlite_handle.h"

void CopyDatabase(SqliteDatabase& from, SqliteDatabase& into) {
  sqlite3_backup* backup = sqlite3_backup_init(into.handle(), "main", from.handle(), "main");
  if (!backup) into.ThrowError("starting the copy", sqlite3_errcode(into.handle()));
  const int rc = sqlite3_backup_step(backup, -1);
  // Finished before rc is checked, so the backup object is released on every path.
  const int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) into.ThrowError("copying", rc);
  if (finished != SQLITE_OK) into.ThrowError("copying", finished);
}
