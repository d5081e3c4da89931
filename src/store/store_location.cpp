#include "store/store_location.h"

#include "gateway/failure.h"
#include "store/sqlite_store.h"
#ifdef CALENDAR_HAS_POSTGRESQL
#include "store/pg_store.h"
#endif

namespace {

constexpr long kFailureNoPostgres = 4;

}  // namespace

bool IsConnectionString(const std::string& location) {
  return location.starts_with("postgresql://") || location.starts_with("postgres://") ||
         location.find('=') != std::string::npos;
}

#ifndef CALENDAR_HAS_POSTGRESQL
namespace {

[[noreturn]] void ThrowNoPostgres() {
  ThrowInternal(std::string("A PostgreSQL database is selected (") + kDatabaseUrlSetting +
                    "), but this build has no PostgreSQL store; build with CALENDAR_POSTGRESQL=ON",
                kFailureNoPostgres);
}

}  // namespace
#endif

std::unique_ptr<CalendarStore> OpenPostgresStoreAt(const std::string& conninfo, const char* application_name,
                                                   const SaveRules& rules) {
#ifdef CALENDAR_HAS_POSTGRESQL
  return OpenPostgresStore(conninfo, application_name, rules);
#else
  (void)conninfo;
  (void)application_name;
  (void)rules;
  ThrowNoPostgres();
#endif
}

void CreatePostgresTablesAt(const std::string& conninfo, const char* application_name) {
#ifdef CALENDAR_HAS_POSTGRESQL
  CreatePostgresSchema(conninfo, application_name);
#else
  (void)conninfo;
  (void)application_name;
  ThrowNoPostgres();
#endif
}

std::unique_ptr<CalendarStore> OpenStoreAt(const std::string& location, const char* application_name) {
  if (IsConnectionString(location)) return OpenPostgresStoreAt(location, application_name);
  return OpenSqliteStore(location, location);
}
