// Where a store lives, and the one way to open it: an SQLite file's path or
// a PostgreSQL connection string.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "store/store.h"

namespace calendar {

// The server setting (and environment variable) that selects PostgreSQL.
inline constexpr char kDatabaseUrlSetting[] = "CALENDAR_DATABASE_URL";

// The board's SQLite file when nothing names another, beside its executable.
inline constexpr char kDatabaseFileName[] = "calendar.mdb";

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

// What selects the store of the board and of calendar-admin.
struct StoreChoice {
  std::optional<std::string> option;  // calendar-admin's --database, where given
  std::optional<std::string> url;     // CALENDAR_DATABASE_URL, where it is set
  std::string database;               // the settings file's database; empty when unset
  std::string settings_directory;     // the settings file's: relative paths are taken from it
  std::string board_directory;        // the board's executable's: its calendar.mdb when nothing names one
};

// The store choice selects: option's (StoreLocation::Of, a path as given),
// else url's PostgreSQL database, else the settings file's database (a
// connection string, or an SQLite file's path, relative to the settings
// file's directory unless absolute), else calendar.mdb in the board's
// directory; an SQLite file of the settings or the default is named in
// failures by its file name alone. Throws an internal Failure
// (kFailureBadSettings) when option is not given and url and database are
// both set and differ, naming neither value: a connection string may hold a
// password.
StoreLocation ResolveStoreLocation(const StoreChoice& choice);

// Whether text is a PostgreSQL connection string (StoreLocation::Of).
bool IsConnectionString(const std::string& text);

// Opens the store at location, its saves following rules. An SQLite file is
// created with the board's table when missing (sqlite_store.h); a PostgreSQL
// database is connected to as application_name (pg_store.h). Throws an internal Failure when it cannot be opened, and when
// location is PostgreSQL in a build without that store.
std::unique_ptr<CalendarStore> OpenStore(const StoreLocation& location, const char* application_name,
                                         const SaveRules& rules = {});

}  // namespace calendar
