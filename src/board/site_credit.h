// The footer credit shared by the board's pages.
#pragma once

#include "base/text.h"
#include "site/settings_file.h"

namespace calendar {

// "ZOKRAN DAYLOOM Ver 0.9 By <A HREF=Mailto:address>name</A>", with the
// site's maintainer, written as the settings give them.
Text CreditText(const SiteSettings& site);

}  // namespace calendar
