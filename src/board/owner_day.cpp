// ?owner=day&date=yyyymmdd.dat: one day's entry now and every earlier text
// of it, each with a control that puts it back.
#include "base/failure.h"
#include "board/modern_frame.h"
#include "board/owner_filter.h"
#include "board/owner_frame.h"
#include "board/owner_pages.h"

namespace calendar {

void ShowOwnerDay(const OwnerContext& owner) {
  // Both "20261213" and "20261213.dat" are accepted through DayKeyOf; anything else is refused as
  // a malformed request before the store is touched.
  const std::optional<Text> day = DayKeyOf(FieldValue(owner.request.fields, U"date"));
  if (!day) ThrowMalformedRequest("The day is not yyyymmdd.dat", kFailureBadArgument);
  CalendarStore& store = owner.store();
  // An empty text is shown as （なし）, so an entry that exists but is empty looks the same as no
  // entry.
  const Text now = store.ReadDay(*day);
  const std::vector<Version> versions = store.ListVersions({.date = *day});

  Response& r = owner.response;
  // The title slices the key: "20261213.dat" gives 2026年12月13日の版.
  BeginOwnerPage(owner, day->substr(0, 4) + U"年" + day->substr(4, 2) + U"月" + day->substr(6, 2) + U"日の版");
  r.Line(U"<h2>いまの記事</h2>");
  r.Line(U"<pre class=\"entry\">", now.empty() ? Text(U"（なし）") : EscapeText(now), U"</pre>");
  r.Line(U"<h2>以前の版</h2>");
  if (versions.empty()) r.Line(U"<p>以前の版はありません。</p>");
  r.Line(U"<ol class=\"changes\">");
  for (const Version& v : versions) {
    r.Line(U"<li><p>", SiteTime(v.changed_by.time), U" ",
           EscapeText(v.changed_by.address.empty() ? Text(U"-") : v.changed_by.address), U" ",
           EscapeText(v.changed_by.user.empty() ? Text(U"-") : v.changed_by.user), U" が変更する前の記事:</p>");
    // Each version holds the day's text from before its change; a null or empty text shows （なし）.
    r.Line(U"<pre class=\"entry\">", v.caldata && !v.caldata->empty() ? EscapeText(*v.caldata) : Text(U"（なし）"),
           U"</pre>");
    // Each form posts the day and the version id, so a revert names one exact earlier text.
    r.Line(U"<form method=\"post\" action=\"", EscapeText(OwnerAddress(owner, U"revert")),
           U"\"><input type=\"hidden\" name=\"date\" value=\"", v.date,
           U"\"><input type=\"hidden\" name=\"version\" value=\"", DecimalText(v.id),
           U"\"><button type=\"submit\">この版に戻す（確認へ）</button></form></li>");
  }
  r.Line(U"</ol>");
  EndOwnerPage(owner);
}

}  // namespace calendar
