// Whole-database operations on SQLite files: the online backup API and
// SQLite's own integrity check.
#pragma once

#include <string>
#include <vector>

class SqliteDatabase;

// Copies every page of from into into with SQLite's online backup API, in one
// step: the copy is one consistent snapshot of from, and into changes in one
// write transaction, taken with into's locks and busy timeout, so readers of
// into see it either before or after. Throws an internal Failure when a lock
// is not had within the busy timeout or the copy fails; into is then as it
// was.
void CopyDatabase(SqliteDatabase& from, SqliteDatabase& into);

// The lines of PRAGMA integrity_check other than its single "ok".
std::vector<std::string> IntegrityProblems(SqliteDatabase& db);

// What keeps db's schema from being the board's, or "" when nothing does: an
// object besides the table Calendar and its indexes (a trigger or a view
// would run on the board's own writes), or no unique index on "Date".
std::string BoardSchemaProblem(SqliteDatabase& db);

// How many rows the board's table holds.
long long CountRows(SqliteDatabase& db);
