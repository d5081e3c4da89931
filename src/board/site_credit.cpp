#include "board/site_credit.h"

#include "site_settings.h"

namespace calendar {

Text CreditText() {
  return U"ZOKRAN DAYLOOM Ver 0.9 By <A HREF=Mailto:" + FromUtf8(kMaintainerAddress) + U">" +
         FromUtf8(kMaintainerName) + U"</A>";
}

}  // namespace calendar
