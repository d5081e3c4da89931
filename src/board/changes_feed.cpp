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
  const std::vector<Version> changes = store.ListVersions({.limit = site.feed_changes});
  const std::optional<long long> last_modified =
      changes.empty() ? std::nullopt : std::optional(changes.front().changed_by.time);
  const std::string address = BoardAddress(request);
  const std::string feed_address = XmlText(address + "?feed=atom");

  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:lang=\"ja\">\n";
  body += "<title>" + XmlText(site.title) + "</title>\n";
  body += "<id>" + feed_address + "</id>\n";
  body += "<updated>" + AtomTime(last_modified.value_or(0)) + "</updated>\n";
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
  FeedTag tag;
  tag.Add(body);
  if (BeginFeed(request, response, "application/atom+xml; charset=utf-8", tag.Quoted(), last_modified))
    response.Write(body);
}

}  // namespace calendar
