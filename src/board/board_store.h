// The board's own store: the PostgreSQL database the server setting
// CALENDAR_DATABASE_URL names when the web server sets it, otherwise
// "calendar.mdb" beside the executable, created with its table when missing.
// Opened on first use and kept for the process, so that a FastCGI process
// connects, opens and checks its schema once, not per request. Its saves
// follow the site's cap on the store's size and its history merge window.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "gateway/request.h"
#include "store/store.h"

namespace calendar {

class BoardStore {
 public:
  // The open store for request. Opens it when it is not open, when the
  // request selects another database than the open one, or when the file at
  // its path is no longer the one open (replaced or removed by a restore), so
  // that every request sees the store a fresh process would. Throws an
  // internal Failure when it cannot, and when the request selects PostgreSQL
  // in a build without that store (never the SQLite file instead).
  CalendarStore& Get(const RequestContext& request);

  // The open store's identity and content, for a page kept from an earlier
  // request: equal only while the same store (the same file, the same
  // database) stays open and nothing changed its rows. Empty when no store
  // is open or it cannot tell. A read of the store.
  struct Version {
    unsigned long long opened = 0;  // which opening of the process
    ContentVersion content;

    bool operator==(const Version&) const = default;
  };
  std::optional<Version> ReadVersion();

  // Closes the store, rolling back whatever a failed request left unfinished
  // in it; the next Get opens it afresh.
  void Close();

 private:
  CalendarStore& GetSqlite();

  std::unique_ptr<CalendarStore> store_;
  unsigned long long opened_ = 0;
  std::optional<std::string> conninfo_;  // set while the open store is PostgreSQL
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace calendar
