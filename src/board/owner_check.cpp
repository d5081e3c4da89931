// ?owner=check: what calendar-admin check reports of the store.
#include "board/modern_frame.h"
#include "board/owner_filter.h"
#include "board/owner_frame.h"
#include "board/owner_pages.h"
#include "store/store_check.h"

namespace calendar {

void ShowOwnerCheck(const OwnerContext& owner) {
  CalendarStore& store = owner.store();
  // The check runs against the store already opened at owner.location; each problem it reports is
  // a UTF-8 string.
  const StoreCheck check = CheckStore(owner.location, &store);
  Response& r = owner.response;
  BeginOwnerPage(owner, U"点検");
  // The notice appears only when "restored" is all digits; a missing or non-numeric value shows
  // nothing.
  if (const std::optional<long long> restored = WholeNumber(FieldValue(owner.request.fields, U"restored"))) {
    r.Line(U"<p class=\"notice\">", DecimalText(*restored), U"件の記事を復元しました。</p>");
  }
  r.Line(U"<p class=\"notice\">", DecimalText(check.rows), U"件の記事、問題 ",
         DecimalText(static_cast<long long>(check.problems.size())), U"件</p>");
  if (!check.problems.empty()) {
    r.Line(U"<ul>");
    // Each problem is escaped as text, so nothing in a report is read as markup.
    for (const std::string& problem : check.problems) r.Line(U"<li>", EscapeText(FromUtf8(problem)), U"</li>");
    r.Line(U"</ul>");
  }
  EndOwnerPage(owner);
}

}  // namespace calendar
