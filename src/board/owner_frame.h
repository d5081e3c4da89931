// The frame and the pieces the owner's pages share.
#pragma once

#include <optional>

#include "base/text.h"
#include "board/owner_pages.h"

namespace calendar {

// The page up to its main part: the modern frame, titled title, with the
// owner's menu and a link back to the board.
void BeginOwnerPage(const OwnerContext& owner, TextView title);

// The end of the main part and of the page.
void EndOwnerPage(const OwnerContext& owner);

// The address of an owner's action: SCRIPT_NAME "?owner=" action, then
// more (already escaped for a URL, starting with "&") when given.
Text OwnerAddress(const OwnerContext& owner, TextView action, TextView more = {});

// An entry's text for a listing: escaped as text, never markup; its first
// characters only, with "…" where it goes on; "（なし）" for no entry.
Text ShortEntry(const std::optional<Text>& text);

// A time in the site's zone: "2026-12-13 10:00:00".
Text SiteTime(long long time);

// value escaped for a query string (UTF-8 percent escapes).
Text QueryEscape(TextView value);

}  // namespace calendar
