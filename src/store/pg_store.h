// The calendar store in a PostgreSQL database, for sites whose several web
// servers share one database.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/store.h"

namespace calendar {

// Connects to the database conninfo names (a libpq URI or keyword string;
// see PgConnection for the parameters forced on it) as application_name.
// The tables are created on first use when absent (CreateTables, run by a
// role that may create them, for a role that may not). PostgreSQL text
// cannot hold U+0000: a save or write of such text throws a Failure of cause
// kUnstorable, storing nothing. Saves follow rules: a save after which the
// board's tables would be larger than the cap fails with cause kNoRoom and
// is rolled back. Throws an internal Failure when
// the connection fails; failure messages never hold conninfo.
std::unique_ptr<CalendarStore> OpenPostgresStore(const std::string& conninfo, const char* application_name,
                                                 const SaveRules& rules = {});

// The statements the PostgreSQL store runs to read days for a visitor, by
// use as SqliteVisitorStatements names them, and the one ListVersions runs
// for filter with its parameters' values: for tests.
std::vector<StoreStatement> PgVisitorStatements();
VersionQuery PgVersionQuery(const VersionFilter& filter);

}  // namespace calendar
