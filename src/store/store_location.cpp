#include "store/store_location.h"

#include "base/failure.h"
#include "store/sqlite_store.h"
#ifdef CALENDAR_HAS_POSTGRESQL
#include "store/pg_store.h"
#endif

namespace calendar {

bool IsConnectionString(const std::string& text) {
  return text.starts_with("postgresql://") || text.starts_with("postgres://") || text.find('=') != std::string::npos;
}

StoreLocation StoreLocation::Of(const std::string& text) {
  return IsConnectionString(text) ? Postgres(text) : SqliteFile(text);
}

StoreLocation StoreLocation::SqliteFile(const std::string& path, const std::string& name) {
  return {Kind::kSqliteFile, path, name.empty() ? path : name};
}

StoreLocation StoreLocation::Postgres(const std::string& conninfo) { return {Kind::kPostgres, conninfo, "PostgreSQL"}; }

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
