#include "admin/tool_settings.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "admin/database_file.h"
#include "admin/database_guard.h"
#include "admin_settings.h"
#include "base/failure.h"
#include "site/time_zone.h"
#include "store/store_location.h"

namespace calendar {

namespace fs = std::filesystem;

namespace {

// The settings file beside the database, in a directory its owner (the web
// server's user, maybe) can write: taken as the database is, its links
// followed only in the tool user's own directories.
SiteSettings ReadBoardSettings(const std::string& beside) {
  const std::string path = TrustedDatabasePath(beside);
  const int fd = OpenBoardFile(path);
  if (fd < 0) return DefaultSiteSettings();
  struct Closed {
    int fd;
    ~Closed() { close(fd); }
  } closed{fd};
  return ReadOpenSiteSettings(fd, path);
}

}  // namespace

ToolSettings ReadToolSettings(const std::string& settings_option, const std::string& database_option) {
  ToolSettings settings;
  const bool beside_database = settings_option.empty() && !database_option.empty() && !IsPostgresDatabase(database_option);
  if (!settings_option.empty()) settings.path = settings_option;
  else if (beside_database) settings.path = (fs::path(database_option).parent_path() / "calendar.conf").string();
  else settings.path = (fs::path(kBoardCgiBinDir) / "calendar.conf").string();
  try {
    settings.site = beside_database ? ReadBoardSettings(settings.path) : ReadSiteSettings(settings.path);
  } catch (const Failure& failure) {
    settings.site = DefaultSiteSettings();
    settings.problem = failure.what();
    if (!failure.detail().empty()) settings.problem += std::string(": ") + failure.detail();
  }
  return settings;
}

std::string ToolDatabase(const ToolSettings& settings, const std::string& database_option) {
  const char* url = std::getenv(kDatabaseUrlSetting);
  const StoreLocation location =
      ResolveStoreLocation({.option = database_option.empty() ? std::nullopt : std::optional(database_option),
                            .url = url ? std::optional<std::string>(url) : std::nullopt,
                            .database = settings.site.database,
                            .settings_directory = fs::path(settings.path).parent_path().string(),
                            .board_directory = kBoardCgiBinDir});
  // An SQLite path through TrustedDatabasePath, so that the board's own links are followed.
  if (location.is_postgres()) return location.where;
  return TrustedDatabasePath(location.where);
}

void UseToolTimeZone(const ToolSettings& settings) {
  const std::string& zone = settings.site.time_zone;
  UseTimeZone(zone.empty() ? std::nullopt : std::optional<std::string>(zone));
}

}  // namespace calendar
