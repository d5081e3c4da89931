#include "board/board_store.h"

#include "gateway/platform.h"
#include "gateway/server_setting.h"
#include "store/sqlite_store.h"
#include "store/store_location.h"

namespace {

constexpr char kDatabaseFileName[] = "calendar.mdb";
constexpr char kApplicationName[] = "calendar.cgi";

}  // namespace

std::unique_ptr<CalendarStore> OpenStore() {
  if (std::optional<std::string> conninfo = ServerSetting(kDatabaseUrlSetting)) {
    return OpenPostgresStoreAt(*conninfo, kApplicationName);
  }
  return OpenSqliteStore(ExecutableDirectory() + "/" + kDatabaseFileName, kDatabaseFileName);
}
