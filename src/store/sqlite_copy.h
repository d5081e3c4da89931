// Copying a whole SQLite database with the online backup API.
#pragma once

#include <string_view>

namespace calendar {

class SqliteDatabase;

// Copies every page of from into into with SQLite's online backup API, in one
// step: the copy is one consistent snapshot of from, and into changes in one
// write transaction, taken with into's locks and busy timeout, so readers of
// into see it either before or after. Throws an internal Failure when a lock
// is not had within the busy timeout or the copy fails; into is then as it
// was.
void CopyDatabase(SqliteDatabase& from, SqliteDatabase& into);

// Puts the database file image bytes into db, an empty in-memory database
// (a change to it stays in memory), marked as a rollback-journal file whatever its header said: a
// copy taken from it never turns its destination to WAL. Throws an internal
// Failure when SQLite cannot take it.
void LoadDatabaseImage(SqliteDatabase& db, std::string_view bytes);

}  // namespace calendar
