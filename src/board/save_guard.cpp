/*
 * Holds three checks a save must pass before anything is stored: the request method, the browser's
 * origin headers and the login. Each check returns quietly when the request passes and throws a
 * Failure when it does not.
 */
#include "board/save_guard.h"

#include "base/failure.h"

namespace calendar {

namespace {

// The host and port of an origin ("http://example.org:8080" gives
// "example.org:8080"); empty for "null" or anything without "://".
TextView OriginHost(TextView origin) {
  size_t scheme_end = origin.find(U"://");
  if (scheme_end == TextView::npos) return TextView();
  TextView rest = origin.substr(scheme_end + 3);
  return rest.substr(0, rest.find(U'/'));
}

// Whether host ("example.org", "[2001:db8::1]", "example.org:8080") names
// a port.
bool HasPort(TextView host) {
  // In "[2001:db8::1]" a ']' follows the last colon, so it names no port. "[2001:db8::1]:80" and
  // "example.org:8080" do.
  size_t colon = host.rfind(U':');
  return colon != TextView::npos && host.find(U']', colon) == TextView::npos;
}

[[noreturn]] void Refuse(const std::string& why) {
  throw Failure(Failure::Cause::kForbidden, "A save from another site is refused (" + why + ")", kFailureRefused);
}

}  // namespace

void RequirePostForSave(TextView method) {
  if (method == U"POST") return;
  throw Failure(Failure::Cause::kMethodNotAllowed, "Only a POST request can save an entry", kFailureBadArgument);
}

void RequireSameOrigin(TextView sec_fetch_site, TextView origin, TextView host, TextView server_port) {
  if (!sec_fetch_site.empty()) {
    // When Sec-Fetch-Site is present it decides alone, and Origin is not read.
    if (sec_fetch_site == U"same-origin" || sec_fetch_site == U"none") return;
    Refuse("Sec-Fetch-Site is not same-origin");
  }
  if (origin.empty()) return;
  TextView origin_host = OriginHost(origin);
  if (origin_host.empty()) Refuse("Origin is not this host");
  if (SameIgnoringAsciiCase(origin_host, host)) return;
  // Origin "example.org:8080" passes for host "example.org" with server_port "8080". A host that
  // already has a port gets no second one.
  if (!host.empty() && !HasPort(host) && !server_port.empty() &&
      SameIgnoringAsciiCase(origin_host, Text(host) + U":" + Text(server_port))) {
    return;
  }
  Refuse("Origin is not this host");
}

void RequireLoginForSave(bool saves_need_login, TextView remote_user) {
  if (!saves_need_login || !remote_user.empty()) return;
  throw Failure(Failure::Cause::kForbidden, "A save needs the login, and the web server passed none",
                kFailureRefused);
}

}  // namespace calendar
