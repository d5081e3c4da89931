// Where a store lives: an SQLite file's path or a PostgreSQL connection
// string, and opening the store found there.
#pragma once

#include <memory>
#include <string>

#include "store/store.h"

// The server setting (and environment variable) that selects PostgreSQL.
inline constexpr char kDatabaseUrlSetting[] = "CALENDAR_DATABASE_URL";

// Whether location is a PostgreSQL connection string: a postgresql:// or
// postgres:// URI, or a keyword string (it holds "="). Anything else is a path.
bool IsConnectionString(const std::string& location);

// Opens the PostgreSQL store at conninfo as application_name, its saves
// following rules. Throws an internal Failure saying the build has none
// where it has none.
std::unique_ptr<CalendarStore> OpenPostgresStoreAt(const std::string& conninfo, const char* application_name,
                                                   const SaveRules& rules = {});

// Opens the store at location: PostgreSQL for a connection string, else the
// SQLite file at that path (named by the path in failures).
std::unique_ptr<CalendarStore> OpenStoreAt(const std::string& location, const char* application_name);

// Creates the board's tables in the PostgreSQL database at conninfo unless
// they are there. Throws an internal Failure where the build has no
// PostgreSQL store.
void CreatePostgresTablesAt(const std::string& conninfo, const char* application_name);
