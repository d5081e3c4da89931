/*
 * Decides who reaches the owner's pages and how much they may post. OwnerAction turns the pages on
 * only when site_owners is non-empty and the query carries an owner field. RequireOwner then
 * checks REMOTE_USER against that list and checks the request's origin. BodyLimitOf raises the
 * body cap only when all of this holds for a POST.
 */
#include "board/owner_access.h"

#include <algorithm>

#include "base/failure.h"
#include "board/save_guard.h"
#include "gateway/form_data.h"

namespace calendar {

namespace {

bool IsListed(const SiteSettings& site, TextView login) {
  // An empty login is never listed, even if the list held an empty name; the other logins are
  // compared exactly, as UTF-8 bytes.
  if (login.empty()) return false;
  const std::string utf8 = ToUtf8(login);
  return std::find(site.site_owners.begin(), site.site_owners.end(), utf8) != site.site_owners.end();
}

// The value of the query's "owner" field, when it has one.
std::optional<Text> OwnerField(TextView query_string) {
  // Most requests name no owner: they are not split a second time.
  if (query_string.find(U"owner") == TextView::npos) return std::nullopt;
  FieldTable fields;
  SplitFormPairs(query_string, fields, DeclaredCharset(query_string));
  for (const FormField& field : fields) {
    // The field name is matched ignoring ASCII case, so "OWNER" also makes the request one for the
    // owner's pages.
    if (SameIgnoringAsciiCase(field.name, U"owner")) return FieldValue(fields, U"owner");
  }
  return std::nullopt;
}

}  // namespace

std::optional<Text> OwnerAction(const RequestContext& request, const SiteSettings& site) {
  if (site.site_owners.empty()) return std::nullopt;
  return OwnerField(request.QUERY_STRING);
}

void RequireOwner(const RequestContext& request, const SiteSettings& site) {
  if (!IsListed(site, request.REMOTE_USER)) {
    throw Failure(Failure::Cause::kForbidden,
                  request.REMOTE_USER.empty() ? "The owner's pages need the web server's login"
                                              : "This login may not use the owner's pages",
                  kFailureRefused);
  }
  // The login is checked before the origin, so a request with no login gets the login message.
  RequireSameOrigin(request.HTTP_SEC_FETCH_SITE, request.HTTP_ORIGIN, request.HTTP_HOST, request.SERVER_PORT);
}

long long BodyLimitOf(const RequestContext& request, const SiteSettings& site) {
  // Any failed test keeps the ordinary cap; for example, a GET, or a POST from an unlisted login,
  // gets max_body_bytes.
  if (request.REQUEST_METHOD != U"POST" || !OwnerAction(request, site) || !IsListed(site, request.REMOTE_USER))
    return site.max_body_bytes;
  // The larger of the two caps is used, so an upload cap set below the body cap never lowers the
  // owner's limit.
  return std::max(site.max_body_bytes, site.max_upload_bytes);
}

void LogOwnerAction(const RequestContext& request, std::string_view action) {
  request.Log("calendar.cgi: owner " + ToUtf8(request.REMOTE_USER) + ": " + std::string(action) + "\n");
}

}  // namespace calendar
