// The board's own store: the database the site's settings name (key
// "database") or the server setting CALENDAR_DATABASE_URL names (a
// PostgreSQL connection string), otherwise "calendar.mdb" beside the
// executable, created with its table when missing. Opened on first use and
// kept for the process, so that a FastCGI process connects, opens and checks
// its schema once, not per request. Its saves follow the site's cap on the
// store's size and its history merge window.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "gateway/request.h"
#include "site/file_stamp.h"
#include "site/settings_file.h"
#include "store/store.h"
#include "store/store_location.h"

namespace calendar {

class BoardStore {
 public:
  // The open store for request under the site's settings. Opens it when it
  // is not open, when the request or the settings select another database
  // or other save rules than the open one's, or when the file at its path
  // changed since it was opened (its stamp: replaced, removed, overwritten in
  // place, or written by a save), so that every request sees the store a
  // fresh process would. Throws an internal Failure
  // when it cannot, when the settings file and the server setting name
  // different databases (the failure names neither value: a connection
  // string may hold a password), and when PostgreSQL is selected in a build
  // without that store (never the SQLite file instead).
  CalendarStore& Get(const RequestContext& request, const SiteSettings& site);

  // Where the store for request under the site's settings is (as Get opens
  // it); throws as Get does when the settings conflict.
  StoreLocation Location(const RequestContext& request, const SiteSettings& site);

  // The open store's identity and content, for a page kept from an earlier
  // request: equal only while the same store (the same file, the same
  // database) stays open and nothing changed its rows. Empty when no store
  // is open or it cannot tell. A read of the store.
  struct Stamp {
    unsigned long long opened = 0;  // which opening of the process
    ContentStamp content;

    bool operator==(const Stamp&) const = default;
  };
  std::optional<Stamp> ReadStamp();

  // Closes the store, rolling back whatever a failed request left unfinished
  // in it; the next Get opens it afresh.
  void Close();

 private:
  std::string directory_;  // the executable's, found on first use
  std::unique_ptr<CalendarStore> store_;
  unsigned long long opened_ = 0;  // stores opened so far
  std::string where_;  // the open store's path or connection string
  SaveRules rules_;
  FileStamp stamp_;  // of the open SQLite file, when opened
};

}  // namespace calendar
