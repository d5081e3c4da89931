/*
 * Copies a database with SQLite's online backup API, and loads a file image into an in-memory
 * database with sqlite3_deserialize.
 */
#include "store/sqlite_copy.h"

#include <sqlite3.h>

#include <cstring>

#include "store/sqlite_handle.h"

namespace calendar {

void CopyDatabase(SqliteDatabase& from, SqliteDatabase& into) {
  sqlite3_backup* backup = sqlite3_backup_init(into.handle(), "main", from.handle(), "main");
  if (!backup) into.ThrowError("starting the copy", sqlite3_errcode(into.handle()));
  // A page count of -1 copies every remaining page in one call. The backup is finished before
  // either result is checked, so it is released even when the copy fails.
  const int rc = sqlite3_backup_step(backup, -1);
  const int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) into.ThrowError("copying", rc);
  if (finished != SQLITE_OK) into.ThrowError("copying", finished);
}

void LoadDatabaseImage(SqliteDatabase& db, std::string_view bytes) {
  // Bytes 18 and 19 of the header: the file's write and read versions, 2 in
  // WAL mode; a copy carries them into its destination.
  constexpr size_t kVersions = 18;
  // The extra byte keeps the allocation from being zero for an empty image.
  unsigned char* image = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size() + 1));
  if (!image) db.ThrowError("loading the file", SQLITE_NOMEM);
  std::memcpy(image, bytes.data(), bytes.size());
  if (bytes.size() > kVersions + 1) image[kVersions] = image[kVersions + 1] = 1;
  const auto size = static_cast<sqlite3_int64>(bytes.size());
  // SQLite owns image from here and frees it on close; RESIZEABLE lets later writes grow it past
  // size.
  const int rc = sqlite3_deserialize(db.handle(), "main", image, size, size,
                                     SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
  if (rc != SQLITE_OK) db.ThrowError("loading the file", rc);
}

}  // namespace calendar
