// The footer credit shared by the board's pages.
#pragma once

#include "base/text.h"

namespace calendar {

// "ZOKRAN DAYLOOM Ver 0.9 By <A HREF=Mailto:address>name</A>".
Text CreditText();

}  // namespace calendar
