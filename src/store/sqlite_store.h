// The calendar store on an SQLite file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/store.h"

namespace calendar {

class SqliteDatabase;

// Opens the SQLite database at path, creating the file and its table on first
// use (the file is created when opened; the table before the first query).
// name is how failure messages refer to the file. A file that is an Access
// database fails with a message naming the command that imports it. Saves
// follow rules; a save SQLite finds no room for (the cap, or a full disk)
// fails with cause kNoRoom.
std::unique_ptr<CalendarStore> OpenSqliteStore(const std::string& path, const std::string& name,
                                               const SaveRules& rules = {});

// The statements the SQLite store runs to read days for a visitor ("feed
// window", "month": ?1 first key, ?2 last key; "a day": ?1 key; "change
// mark"), and the one
// ListVersions runs for filter with its parameters' values: for tests.
std::vector<StoreStatement> SqliteVisitorStatements();
VersionQuery SqliteVersionQuery(const VersionFilter& filter);

// Gives db's change mark (ChangeMark), where it has one, a new origin: for a
// copy that is to replace a store, so that the mark of neither comes back
// for the other's contents.
void RenewChangeOrigin(SqliteDatabase& db);

// Creates in db, an empty database, every table and index the store makes:
// the board's table and the entries' history. What calendar-admin compares a
// database's schema with.
void CreateSqliteSchema(SqliteDatabase& db);

}  // namespace calendar
