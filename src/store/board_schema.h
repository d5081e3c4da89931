// Whether an SQLite database is the board's: its table, its schema, and
// SQLite's own integrity check.
#pragma once

#include <string>
#include <vector>

namespace calendar {

class SqliteDatabase;

// Throws a Failure (kFailureBadInput) naming what unless db holds the board's
// table, "Calendar" with the columns "Date" and "caldata".
void RequireBoardTable(SqliteDatabase& db, const std::string& what);

// RequireBoardTable for the SQLite file at path, opened read-only and named
// "database PATH"; throws an internal Failure when it cannot be opened.
void RequireBoardTableIn(const std::string& path);

// What keeps db's schema from being exactly the one the board's store makes,
// or "" when nothing does: each table and index with its CREATE statement as
// the store writes it (columns, constraints, table options), nothing besides
// them (a trigger or a view would run on the board's own writes), and the
// file's encoding, auto_vacuum, application_id and user_version. A database
// of an earlier board, without the history, its indexes or the change mark,
// passes.
std::string BoardSchemaProblem(SqliteDatabase& db);

// The lines of PRAGMA integrity_check other than its single "ok".
std::vector<std::string> IntegrityProblems(SqliteDatabase& db);

// How many rows the board's table holds.
long long CountRows(SqliteDatabase& db);

}  // namespace calendar
