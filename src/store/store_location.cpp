/*
 * Classifies settings text as a PostgreSQL connection string or an SQLite path, resolves which
 * store the board and calendar-admin use, and opens it. ResolveStoreLocation applies a fixed
 * precedence: the command option, then the URL setting, then the settings file's database, then
 * the default file. Relative paths are joined onto a directory. OpenStore dispatches on the kind,
 * and the PostgreSQL branch exists only when CALENDAR_HAS_POSTGRESQL is defined.
 */
#include "store/store_location.h"

#include "base/failure.h"
#include "store/sqlite_store.h"
#ifdef CALENDAR_HAS_POSTGRESQL
#include "store/pg_store.h"
#endif

namespace calendar {

bool IsConnectionString(const std::string& text) {
  // Any "=" counts, so a path such as "a=b.db" is taken as a keyword connection string.
  return text.starts_with("postgresql://") || text.starts_with("postgres://") || text.find('=') != std::string::npos;
}

StoreLocation StoreLocation::Of(const std::string& text) {
  return IsConnectionString(text) ? Postgres(text) : SqliteFile(text);
}

StoreLocation StoreLocation::SqliteFile(const std::string& path, const std::string& name) {
  return {Kind::kSqliteFile, path, name.empty() ? path : name};
}

// The fixed name keeps the connection string, which may hold a password, out of failure messages.
StoreLocation StoreLocation::Postgres(const std::string& conninfo) { return {Kind::kPostgres, conninfo, "PostgreSQL"}; }

namespace {

std::string FileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "/data/cal.mdb" gives "cal.mdb"; text without a slash is returned whole.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// path taken from directory unless it is absolute (or directory is the
// current one, empty).
std::string Beneath(const std::string& directory, const std::string& path) {
  if (path[0] == '/' || directory.empty()) return path;
  // "/srv/board" and "calendar.mdb" give "/srv/board/calendar.mdb"; a directory already ending in
  // "/" gets no second slash.
  return directory + (directory.back() == '/' ? "" : "/") + path;
}

}  // namespace

StoreLocation ResolveStoreLocation(const StoreChoice& choice) {
  // The option overrides everything, including a conflict between url and database, and is never
  // joined onto a directory.
  if (choice.option) return StoreLocation::Of(*choice.option);
  // Identical url and database values pass; only a difference throws.
  if (choice.url && !choice.database.empty() && *choice.url != choice.database) {
    ThrowInternal(std::string("The settings file's database and the server setting ") + kDatabaseUrlSetting +
                      " name different databases; keep one of them",
                  kFailureBadSettings);
  }
  if (choice.url) return StoreLocation::Postgres(*choice.url);
  if (choice.database.empty())
    return StoreLocation::SqliteFile(Beneath(choice.board_directory, kDatabaseFileName), kDatabaseFileName);
  // A connection string in the settings file selects PostgreSQL even when no URL setting is given.
  if (IsConnectionString(choice.database)) return StoreLocation::Postgres(choice.database);
  return StoreLocation::SqliteFile(Beneath(choice.settings_directory, choice.database), FileName(choice.database));
}

std::unique_ptr<CalendarStore> OpenStore(const StoreLocation& location, const char* application_name,
                                         const SaveRules& rules) {
  if (!location.is_postgres()) return OpenSqliteStore(location.where, location.name, rules);
#ifdef CALENDAR_HAS_POSTGRESQL
  return OpenPostgresStore(location.where, application_name, rules);
#else
  (void)application_name;
  ThrowInternal(std::string("A PostgreSQL database is selected (") + kDatabaseUrlSetting +
                    "), but this build has no PostgreSQL store; build with CALENDAR_POSTGRESQL=ON",
                kFailureNoPostgres);
#endif
}

}  // namespace calendar
