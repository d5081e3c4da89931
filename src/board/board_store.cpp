#include "board/board_store.h"

#include "gateway/platform.h"
#include "store/sqlite_store.h"

namespace {

constexpr char kDatabaseFileName[] = "calendar.mdb";

}  // namespace

std::unique_ptr<CalendarStore> OpenStore() {
  return OpenSqliteStore(ExecutableDirectory() + "/" + kDatabaseFileName, kDatabaseFileName);
}
