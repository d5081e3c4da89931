// Copying a whole SQLite database with the online backup API.
#pragma once

class SqliteDatabase;

// Copies every page of from into into with SQLite's online backup API, in one
// step: the copy is one consistent snapshot of from, and into changes in one
// write transaction, taken with into's locks and busy timeout, so readers of
// into see it either before or after. Throws an internal Failure when a lock
// is not had within the busy timeout or the copy fails; into is then as it
// was.
void CopyDatabase(SqliteDatabase& from, SqliteDatabase& into);
