// The footer credit of the board's pages, in either view's markup.
#pragma once

#include "base/text.h"
#include "site/settings_file.h"

namespace calendar {

enum class CreditMarkup {
  kClassic,  // <A HREF=Mailto:address>name</A>, the settings' values as they are
  kModern,   // <a href="mailto:address">name</a>, the values escaped
};

// "ZOKRAN DAYLOOM Ver 0.9 By " and a mail link to the site's maintainer.
Text CreditText(const SiteSettings& site, CreditMarkup markup = CreditMarkup::kClassic);

}  // namespace calendar
