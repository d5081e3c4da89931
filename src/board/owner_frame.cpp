/*
 * Builds the frame and the small pieces that the owner's pages share: the header with the menu of
 * actions, owner addresses, shortened entry text, times in the site's zone and query escaping.
 * BeginOwnerPage opens the main element, so it must be paired with EndOwnerPage, which closes it
 * and ends the page.
 */
#include "board/owner_frame.h"

#include "board/modern_frame.h"
#include "site/time_zone.h"

namespace calendar {

namespace {

constexpr size_t kShortCharacters = 80;

// The owner's menu: each page but the one shown.
constexpr struct {
  TextView action, label;
} kMenu[] = {
    {U"changes", U"変更履歴"}, {U"backup", U"バックアップ"}, {U"export", U"エクスポート"},
    {U"restore", U"復元"},     {U"check", U"点検"},
};

}  // namespace

void BeginOwnerPage(const OwnerContext& owner, TextView title) {
  BeginModernPage(owner.response, owner.site, title);
  Text menu = U"<nav class=\"months\">";
  // Every item in kMenu is linked, the page being shown included; its action and the link are both
  // escaped.
  for (const auto& item : kMenu) {
    menu += U"<a href=\"" + EscapeText(OwnerAddress(owner, item.action)) + U"\">" + Text(item.label) + U"</a>";
  }
  menu += U"<a href=\"" + EscapeText(owner.response.script_name()) + U"\">掲示板へ戻る</a></nav>";
  owner.response.Line(U"<header><h1>", EscapeText(title), U"</h1>", menu, U"</header>");
  owner.response.Line(U"<main>");
}

void EndOwnerPage(const OwnerContext& owner) {
  owner.response.Line(U"</main>");
  EndModernPage(owner.response, owner.site);
}

Text OwnerAddress(const OwnerContext& owner, TextView action, TextView more) {
  return owner.response.script_name() + U"?owner=" + Text(action) + Text(more);
}

Text ShortEntry(const std::optional<Text>& text) {
  if (!text || text->empty()) return U"（なし）";
  Text shown;
  // Characters are counted, not bytes, and CR and LF become spaces so the entry stays on one line;
  // for example, 81 characters show the first 80 and then "…".
  for (char32_t c : text->substr(0, kShortCharacters)) shown += (c == U'\r' || c == U'\n') ? U' ' : c;
  if (text->size() > kShortCharacters) shown += U"…";
  return EscapeText(shown);
}

Text SiteTime(long long time) {
  const CivilTime t = CivilTimeAt(time);
  // For example, 9 becomes "09"; the year is not padded.
  auto two = [](int n) { return Text(n < 10 ? U"0" : U"") + DecimalText(n); };
  return DecimalText(t.year) + U"-" + two(t.month) + U"-" + two(t.day) + U" " + two(t.hour) + U":" + two(t.minute) +
         U":" + two(t.second);
}

Text QueryEscape(TextView value) {
  static constexpr char32_t kHex[] = U"0123456789ABCDEF";
  Text out;
  // This works on UTF-8 bytes, so one non-ASCII character becomes several escapes; a space becomes
  // %20 and "/" becomes %2F, while ":" is kept so a since value like "2026-12-13T10:00" stays
  // readable.
  for (unsigned char b : ToUtf8(value)) {
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == ':') {
      out += static_cast<char32_t>(b);
    } else {
      out += U'%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace calendar
