// The site owner's pages (?owner=...): the latest changes and one day's
// versions with controls to put a day back, the revert itself, backup,
// export, restore and check. Each is UTF-8, in the modern view's style,
// without script, and links to the others and back to the board; the
// board's own pages never link to them. RouteOwner is reached only after
// RequireOwner passed.
#pragma once

#include <functional>

#include "base/clock.h"
#include "base/text.h"
#include "gateway/request.h"
#include "gateway/response.h"
#include "site/settings_file.h"
#include "store/store.h"
#include "store/store_location.h"

namespace calendar {

// What every owner's page works with, for one request.
struct OwnerContext {
  const RequestContext& request;
  const SiteSettings& site;
  const Clock& clock;
  Response& response;
  const std::function<CalendarStore&()>& store;  // opens the board's store
  StoreLocation location;                        // where that store is
};

// Answers the owner's action (the query's "owner" field); an action of no
// known name is a malformed request, and revert and restore take only POST.
void RouteOwner(TextView action, const OwnerContext& owner);

// ?owner=changes: the latest changes, newest first, 100 a page, filtered by
// the query's "day", "from" (an address or a prefix), "login" and "since".
void ShowOwnerChanges(const OwnerContext& owner);

// ?owner=day&date=yyyymmdd.dat: the day's entry and every version of it.
void ShowOwnerDay(const OwnerContext& owner);

// POST ?owner=revert: "date" and "version", or "since" with "from" and/or
// "login". Without confirm=yes a preview; with it the revert, as changes by
// the owner in one transaction, then 303 to the changes page.
void RevertForOwner(const OwnerContext& owner);

// ?owner=backup and ?owner=export: the whole store as an SQLite file, and
// its entries as JSON Lines, as attachments.
void SendBackup(const OwnerContext& owner);
void SendExport(const OwnerContext& owner);

// ?owner=restore: GET shows the upload form; POST (multipart/form-data,
// the file in "file", "mode" for an export) previews, or restores with
// confirm=yes.
void RestoreForOwner(const OwnerContext& owner);

// ?owner=check: the store's check.
void ShowOwnerCheck(const OwnerContext& owner);

}  // namespace calendar
