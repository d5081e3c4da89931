// Whether an SQLite database is the board's: its table, its schema, and
// SQLite's own integrity check.
#pragma once

#include <string>
#include <vector>

class SqliteDatabase;

// Throws a Failure (kFailureBadInput) naming what unless db holds the board's
// table, "Calendar" with the columns "Date" and "caldata".
void RequireBoardTable(SqliteDatabase& db, const std::string& what);

// What keeps db's schema from being the board's, or "" when nothing does: an
// object besides the table Calendar, its indexes and the entries' history
// table (a trigger or a view would run on the board's own writes), a history
// table of another shape, or no unique index on "Date".
std::string BoardSchemaProblem(SqliteDatabase& db);

// The lines of PRAGMA integrity_check other than its single "ok".
std::vector<std::string> IntegrityProblems(SqliteDatabase& db);

// How many rows the board's table holds.
long long CountRows(SqliteDatabase& db);
