// Who may use the site owner's pages: the logins the settings list
// (site_owners), which the web server asks for on every request whose query
// names "owner". Without the setting the pages do not exist.
#pragma once

#include <optional>
#include <string_view>

#include "gateway/request.h"
#include "site/settings_file.h"

namespace calendar {

// The owner's action the request names in its query string ("changes",
// "backup", ...; empty for "owner" with no value), or nullopt when it names
// none or the site lists no owners: the board then answers as it always did.
std::optional<Text> OwnerAction(const RequestContext& request, const SiteSettings& site);

// Throws a forbidden Failure unless the request's login (REMOTE_USER) is one
// the site lists, and unless it comes from the board's own pages (as saves
// must).
void RequireOwner(const RequestContext& request, const SiteSettings& site);

// The largest body the request may post, asked before it is read: the
// site's max_upload_bytes for a POST to the owner's pages from a listed
// login, otherwise its max_body_bytes.
long long BodyLimitOf(const RequestContext& request, const SiteSettings& site);

// Writes one line to the web server's log: the owner's login and what they
// did, for every action that changes or hands out the board's data.
void LogOwnerAction(const RequestContext& request, std::string_view action);

}  // namespace calendar
