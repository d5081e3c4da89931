/*
 * Builds the footer credit: a fixed lead and a mail link to the site's maintainer. The modern
 * markup escapes the settings' values; the classic markup inserts them raw.
 */
#include "board/site_credit.h"

#include "board/modern_frame.h"

namespace calendar {

Text CreditText(const SiteSettings& site, CreditMarkup markup) {
  const Text address = FromUtf8(site.maintainer_address);
  const Text name = FromUtf8(site.maintainer_name);
  const Text lead = U"ZOKRAN DAYLOOM Ver 0.9 By ";
  if (markup == CreditMarkup::kModern) {
    return lead + U"<a href=\"mailto:" + EscapeText(address) + U"\">" + EscapeText(name) + U"</a>";
  }
  return lead + U"<A HREF=Mailto:" + address + U">" + name + U"</A>";
}

}  // namespace calendar
