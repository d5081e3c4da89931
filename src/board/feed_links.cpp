/*
 * Builds the board's absolute address from the web server's CGI variables and, from it, the feed
 * links the month pages write. Three small checks vet SERVER_NAME and SERVER_PORT before
 * BoardAddress puts them in the address. FeedLinksOf then joins the escaped script name and a
 * webcal address into head and body markup.
 */
#include <string>

#include "board/feeds.h"
#include "gateway/response.h"

namespace calendar {

namespace {

bool IsHostName(std::string_view host) {
  // 253 is the longest DNS name. Only ASCII letters, digits, dots and hyphens pass, so a name with
  // an underscore or a space fails.
  if (host.empty() || host.size() > 253) return false;
  for (char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
      return false;
  return true;
}

bool IsIpv6Address(std::string_view host) {
  if (host.size() < 2 || host.size() > 45) return false;
  for (char c : host)
    if (!((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.'))
      return false;
  // At least one colon is needed, so a host of hex letters only, such as "cafe", falls through to
  // IsHostName instead.
  return host.find(':') != std::string_view::npos;
}

bool IsPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string BoardAddress(const RequestContext& request, std::string_view scheme) {
  const std::string& https = request.HTTPS;
  const bool secure = https == "on" || https == "ON" || https == "1";
  std::string host = request.SERVER_NAME;
  if (IsIpv6Address(host)) host = "[" + host + "]";
  else if (!IsHostName(host)) host = "localhost";
  const std::string port = ToUtf8(request.SERVER_PORT);
  // The default port for the scheme is left out. For example, HTTPS on 8443 gives "host:8443", and
  // plain HTTP on 443 keeps ":443".
  if (IsPort(port) && port != (secure ? "443" : "80")) host += ":" + port;
  const std::string used_scheme = scheme.empty() ? (secure ? "https" : "http") : std::string(scheme);
  return used_scheme + "://" + host + ToUtf8(request.SCRIPT_NAME);
}

FeedLinks FeedLinksOf(const RequestContext& request, const SiteSettings& site) {
  // With feeds off, all four fields are empty; the month page tests webcal for this.
  if (!site.feeds) return {};
  const Text atom = EscapeHtml(request.SCRIPT_NAME) + U"?feed=atom";
  const Text webcal = EscapeHtml(FromUtf8(BoardAddress(request, "webcal"))) + U"?feed=ics";
  return {U"<LINK REL=alternate TYPE=\"application/atom+xml\" TITLE=\"変更の通知\" HREF=\"" + atom + U"\">",
          U"<P><CENTER><SMALL><A HREF=\"" + webcal + U"\">カレンダーに登録</A>　<A HREF=\"" + atom +
              U"\">変更の通知 (Atom)</A></SMALL></CENTER>",
          webcal, atom};
}

}  // namespace calendar
