// Where a store lives, and the one way to open it: an SQLite file's path or
// a PostgreSQL connection string.
#pragma once

#include <memory>
#include <string>

#include "store/store.h"

namespace calendar {

// The server setting (and environment variable) that selects PostgreSQL.
inline constexpr char kDatabaseUrlSetting[] = "CALENDAR_DATABASE_URL";

struct StoreLocation {
  enum class Kind { kSqliteFile, kPostgres };
  Kind kind;
  std::string where;  // the file's path, or the connection string
  std::string name;   // how failures name an SQLite file

  // By its shape: a postgresql:// or postgres:// URI, or a keyword string
  // (it holds "="), is a connection string; anything else is a path.
  static StoreLocation Of(const std::string& text);
  // The SQLite file at path, named name in failures (path when empty).
  static StoreLocation SqliteFile(const std::string& path, const std::string& name = {});
  static StoreLocation Postgres(const std::string& conninfo);

  bool is_postgres() const { return kind == Kind::kPostgres; }
};

// Whether text is a PostgreSQL connection string (StoreLocation::Of).
bool IsConnectionString(const std::string& text);

// Opens the store at location, its saves following rules. An SQLite file is
// created with the board's table when missing (sqlite_store.h); a PostgreSQL
// database is connected to as application_name (pg_store.h). Throws an internal Failure when it cannot be opened, and when
// location is PostgreSQL in a build without that store.
std::unique_ptr<CalendarStore> OpenStore(const StoreLocation& location, const char* application_name,
                                         const SaveRules& rules = {});

}  // namespace calendar
