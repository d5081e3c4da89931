// ?owner=changes: the latest changes, newest first, a page at a time, each
// with the text before and after it and a control that puts the day back
// to the text before it.
#include <map>

#include "board/modern_frame.h"
#include "board/owner_filter.h"
#include "board/owner_frame.h"
#include "board/owner_pages.h"

namespace calendar {

namespace {

constexpr long long kPageSize = 100;
// A prefix is matched here, not by the store: its versions are read in
// batches of this many until a page is full.
constexpr long long kPrefixBatch = 500;

// One more than a page of the versions filter matches, newest first.
std::vector<Version> PageOfChanges(CalendarStore& store, const ChangeFilter& filter) {
  VersionFilter query = filter.StoreFilter();
  if (!filter.prefix) {
    query.limit = kPageSize + 1;
    return store.ListVersions(query);
  }
  std::vector<Version> page;
  query.limit = kPrefixBatch;
  for (;;) {
    const std::vector<Version> batch = store.ListVersions(query);
    for (const Version& version : batch) {
      if (filter.Matches(version.changed_by)) page.push_back(version);
      if (page.size() > static_cast<size_t>(kPageSize)) return page;
    }
    if (batch.size() < static_cast<size_t>(kPrefixBatch)) return page;
    query.before = VersionPosition{batch.back().changed_by.time, batch.back().id};
  }
}

// The text each listed version's change wrote: the next newer version's
// text of its day, or the day's entry now where there is none.
std::map<long long, std::optional<Text>> TextsAfter(CalendarStore& store, const std::vector<Version>& versions) {
  std::map<Text, long long> oldest;  // each day's oldest listed time
  for (const Version& version : versions) oldest[version.date] = version.changed_by.time;
  std::map<long long, std::optional<Text>> after;
  for (const auto& [day, time] : oldest) {
    const std::vector<Version> newer = store.ListVersions({.date = day, .since = time});
    const Text now = store.ReadDay(day);
    std::optional<Text> text = now.empty() ? std::nullopt : std::optional<Text>(now);
    // Newest first: each version's change wrote the text of the one before it.
    for (const Version& version : newer) {
      after[version.id] = text;
      text = version.caldata;
    }
  }
  return after;
}

void ShowFilterForm(const OwnerContext& owner, const ChangeFilter& filter) {
  Response& r = owner.response;
  r.Line(U"<form class=\"jump\" method=\"get\" action=\"", EscapeText(r.script_name()), U"\">");
  r.Line(U"<input type=\"hidden\" name=\"owner\" value=\"changes\"><input type=\"hidden\" name=\"_charset_\">");
  r.Line(U"<label>日 <input name=\"day\" inputmode=\"numeric\" placeholder=\"20261213\" value=\"",
         filter.day ? filter.day->substr(0, 8) : Text(), U"\"></label>");
  r.Line(U"<label>アドレス <input name=\"from\" placeholder=\"192.0.2.0/24\" value=\"",
         EscapeText(filter.from.value_or(Text())), U"\"></label>");
  r.Line(U"<label>ログイン <input name=\"login\" value=\"", EscapeText(filter.login.value_or(Text())), U"\"></label>");
  r.Line(U"<label>この時刻以降 <input type=\"datetime-local\" name=\"since\" value=\"", EscapeText(filter.since_text),
         U"\"></label>");
  r.Line(U"<button type=\"submit\">絞り込む</button></form>");
}

// The control that undoes every listed change at once, where the filter
// names a time and who made them.
void ShowUndoAllForm(const OwnerContext& owner, const ChangeFilter& filter) {
  if (!filter.since || (!filter.from && !filter.login)) return;
  Response& r = owner.response;
  r.Line(U"<form method=\"post\" action=\"", EscapeText(OwnerAddress(owner, U"revert")), U"\">");
  r.Line(U"<input type=\"hidden\" name=\"_charset_\"><input type=\"hidden\" name=\"since\" value=\"",
         EscapeText(filter.since_text), U"\">");
  if (filter.from) r.Line(U"<input type=\"hidden\" name=\"from\" value=\"", EscapeText(*filter.from), U"\">");
  if (filter.login) r.Line(U"<input type=\"hidden\" name=\"login\" value=\"", EscapeText(*filter.login), U"\">");
  r.Line(U"<button type=\"submit\">この条件の変更をすべて取り消す（確認へ）</button></form>");
}

}  // namespace

void ShowOwnerChanges(const OwnerContext& owner) {
  const ChangeFilter filter = ReadChangeFilter(owner.request.fields);
  CalendarStore& store = owner.store();
  std::vector<Version> versions = PageOfChanges(store, filter);
  const bool more = versions.size() > static_cast<size_t>(kPageSize);
  if (more) versions.resize(kPageSize);
  const std::map<long long, std::optional<Text>> after = TextsAfter(store, versions);

  Response& r = owner.response;
  BeginOwnerPage(owner, U"変更履歴");
  if (const Text reverted = FieldValue(owner.request.fields, U"reverted"); !reverted.empty()) {
    r.Line(U"<p class=\"notice\">", EscapeText(reverted), U"日分の記事を元に戻しました。</p>");
  }
  ShowFilterForm(owner, filter);
  ShowUndoAllForm(owner, filter);
  if (versions.empty()) r.Line(U"<p>該当する変更はありません。</p>");
  r.Line(U"<ol class=\"changes\">");
  for (const Version& v : versions) {
    const auto written = after.find(v.id);
    r.Line(U"<li><p><a href=\"", EscapeText(OwnerAddress(owner, U"day", U"&date=" + v.date)), U"\">",
           v.date.substr(0, 8), U"</a> ", SiteTime(v.changed_by.time), U" ",
           EscapeText(v.changed_by.address.empty() ? Text(U"-") : v.changed_by.address), U" ",
           EscapeText(v.changed_by.user.empty() ? Text(U"-") : v.changed_by.user), U"</p>");
    r.Line(U"<p>前: ", ShortEntry(v.caldata), U"</p>");
    r.Line(U"<p>後: ", ShortEntry(written == after.end() ? std::nullopt : written->second), U"</p>");
    r.Line(U"<form method=\"post\" action=\"", EscapeText(OwnerAddress(owner, U"revert")),
           U"\"><input type=\"hidden\" name=\"date\" value=\"", v.date,
           U"\"><input type=\"hidden\" name=\"version\" value=\"", DecimalText(v.id),
           U"\"><button type=\"submit\">この変更の前に戻す（確認へ）</button></form></li>");
  }
  r.Line(U"</ol>");
  if (more) {
    const Version& last = versions.back();
    r.Line(U"<p><a href=\"",
           EscapeText(OwnerAddress(
               owner, U"changes",
               filter.QueryFields() + U"&before=" + DecimalText(last.changed_by.time) + U"." + DecimalText(last.id))),
           U"\">古い変更へ</a></p>");
  }
  EndOwnerPage(owner);
}

}  // namespace calendar
