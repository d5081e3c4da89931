#include "board/site_credit.h"

namespace calendar {

Text CreditText(const SiteSettings& site) {
  return U"ZOKRAN DAYLOOM Ver 0.9 By <A HREF=Mailto:" + FromUtf8(site.maintainer_address) + U">" +
         FromUtf8(site.maintainer_name) + U"</A>";
}

}  // namespace calendar
