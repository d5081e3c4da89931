// The Atom feed of the latest changes. A version holds the text a change
// replaced; the text a change left is the next newer version's of its day,
// or the day's entry for its newest change.
#include <map>
#include <string>

#include "base/calendar_date.h"
#include "board/entry_text.h"
#include "board/feed_format.h"
#include "board/feed_response.h"
#include "board/feeds.h"
#include "version.h"

namespace calendar {

namespace {

// "1998年7月20日" of a DayKey; the key itself where it names no date.
std::string DayTitle(const std::string& key) {
  const std::optional<DayKey> day = ParseDayKey(std::string_view(key));
  if (!day || !IsRealDay(*day)) return key;
  return std::to_string(day->year) + "年" + std::to_string(day->month) + "月" + std::to_string(day->day) + "日";
}

}  // namespace

void ShowChangesFeed(const RequestContext& request, CalendarStore& store, const SiteSettings& site,
                     Response& response) {
  // The mark is read before the changes: a save in between leaves the tag
  // older than the body, never newer, and the next poll reads it again.
  const ChangeMark mark = store.ReadChangeMark();
  const std::optional<long long> last_modified = mark.latest;
  const std::string address = BoardAddress(request);
  FeedTag tag;
  if (!mark.origin.empty()) {
    tag.Add("atom");
    tag.Add(kProgramVersion);  // the form the feed is written in
    tag.Add(address);
    tag.Add(site.title);
    tag.Add(site.maintainer_name);
    tag.Add(site.feed_changes);
    tag.Add(mark.origin);
    tag.Add(mark.serial);
    // Answered before a change is read; otherwise the store is read whole
    // before a byte is written, so a failing read gets its own status.
    if (IsNotModified(request, tag.Quoted(), last_modified)) {
      BeginFeed(request, response, "application/atom+xml; charset=utf-8", tag.Quoted(), last_modified);
      return;
    }
  }
  const std::vector<Version> changes = store.ListVersions({.limit = site.feed_changes});
  const std::string feed_address = XmlText(address + "?feed=atom");

  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:lang=\"ja\">\n";
  body += "<title>" + XmlText(site.title) + "</title>\n";
  body += "<id>" + feed_address + "</id>\n";
  // Dated by its own newest change, which a save since the mark was read may have made.
  body += "<updated>" + AtomTime(changes.empty() ? 0 : changes.front().changed_by.time) + "</updated>\n";
  body += "<link rel=\"self\" type=\"application/atom+xml\" href=\"" + feed_address + "\"/>\n";
  body += "<link rel=\"alternate\" type=\"text/html\" href=\"" + XmlText(address) + "\"/>\n";
  body += "<author><name>" + XmlText(site.maintainer_name) + "</name></author>\n";

  std::map<Text, Text> text_after;  // per day, the text the change being written left
  for (const Version& change : changes) {
    auto after = text_after.find(change.date);
    if (after == text_after.end()) after = text_after.emplace(change.date, store.ReadDay(change.date)).first;
    const std::string text = PlainTextOfEntry(ToUtf8(after->second));
    after->second = change.caldata.value_or(Text());

    const std::string key = ToUtf8(change.date);
    const std::string day = DayTitle(key);
    body += "<entry>\n<id>" + feed_address + "#change-" + std::to_string(change.id) + "</id>\n";
    body += "<title>" + XmlText(text.empty() ? day : day + " " + std::string(FirstLine(text))) + "</title>\n";
    body += "<updated>" + AtomTime(change.changed_by.time) + "</updated>\n";
    body += "<link rel=\"alternate\" type=\"text/html\" href=\"" + XmlText(address + "?date=" + key) + "\"/>\n";
    body += "<link rel=\"related\" type=\"text/html\" href=\"" + XmlText(address + "?month=" + key.substr(0, 6)) +
            "\"/>\n";
    body += "<content type=\"text\">" + XmlText(text) + "</content>\n</entry>\n";
  }
  body += "</feed>\n";
  // A store that keeps no mark: the feed's own bytes are its tag.
  if (mark.origin.empty()) tag.Add(body);
  if (BeginFeed(request, response, "application/atom+xml; charset=utf-8", tag.Quoted(), last_modified))
    response.Write(body);
}

}  // namespace calendar
