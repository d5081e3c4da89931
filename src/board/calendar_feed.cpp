// The iCalendar feed: one all-day event per day with an entry. Its ETag is
// a hash of what it is made of (the store's change mark, the window's days,
// the settings it shows), so that an unchanged board answers 304 without
// reading a single entry, and the body is written as it is made, a piece at
// a time.
#include <algorithm>
#include <string>

#include "board/entry_text.h"
#include "board/feed_format.h"
#include "board/feed_response.h"
#include "board/feeds.h"
#include "site/time_zone.h"
#include "base/calendar_date.h"
#include "version.h"

namespace calendar {

namespace {

// Bytes collected before a write: few writes, little memory.
constexpr size_t kChunkBytes = 64 * 1024;

}  // namespace

void ShowCalendarFeed(const RequestContext& request, CalendarStore& store, const SiteSettings& site,
                      const Clock& clock, Response& response) {
  const CivilTime today = CivilTimeAt(clock.Now());
  // The window bounds what one request reads and sends, however many days
  // the store holds.
  const long long today_days = DaysFromCivil(DayKey{today.year, today.month, today.day});
  const long long first_day = std::max(DaysFromCivil(DayKey{1, 1, 1}), today_days - site.feed_days_back);
  const long long last_day = std::min(DaysFromCivil(DayKey{9999, 12, 31}), today_days + site.feed_days_ahead);
  const Text first_key = CivilFromDays(first_day).ToText();
  const Text last_key = CivilFromDays(last_day).ToText();
  // Any change may have added or removed a day: the newest one dates the feed.
  const ChangeMark mark = store.ReadChangeMark();
  const std::optional<long long> last_modified = mark.latest;
  const std::string address = BoardAddress(request);

  FeedTag tag;
  tag.Add("ics");
  tag.Add(kProgramVersion);  // the form the feed is written in
  tag.Add(address);
  tag.Add(site.title);
  tag.Add(site.time_zone);
  tag.Add(ToUtf8(first_key));
  tag.Add(ToUtf8(last_key));
  tag.Add(last_modified.value_or(-1));
  if (!mark.origin.empty()) {
    // The mark changes with every write: an unchanged board answers 304
    // without reading a day.
    tag.Add(mark.origin);
    tag.Add(mark.serial);
  } else {
    // A store that keeps no mark: the days are read twice, once for the
    // tag and once for the body, so that no more than one entry is held at
    // a time. A save between them leaves the tag older than the body, never
    // newer: the next poll reads it again.
    store.ReadDatedEntries(first_key, last_key, [&tag](const DatedRow& dated) {
      tag.Add(dated.row.date);
      tag.Add(dated.row.caldata.value_or(std::string()));
      tag.Add(dated.changed_at.value_or(-1));
    });
  }
  if (!BeginFeed(request, response, "text/calendar; charset=utf-8", tag.Quoted(), last_modified)) return;

  const std::string uid_host = address.substr(address.find("://") + 3);
  std::string body;
  body.reserve(kChunkBytes * 2);
  AppendFoldedLine(body, "BEGIN:VCALENDAR");
  AppendFoldedLine(body, "VERSION:2.0");
  AppendFoldedLine(body, "PRODID:-//Calendar board//Feed//JA");
  AppendFoldedLine(body, "CALSCALE:GREGORIAN");
  AppendFoldedLine(body, "X-WR-CALNAME:" + IcalText(site.title));
  if (!site.time_zone.empty()) AppendFoldedLine(body, "X-WR-TIMEZONE:" + IcalText(site.time_zone));
  store.ReadDatedEntries(first_key, last_key, [&](const DatedRow& dated) {
    const std::string& key = dated.row.date;
    const std::optional<DayKey> parsed = ParseDayKey(std::string_view(key));
    if (!parsed || !IsRealDay(*parsed)) return;  // a key no page shows
    const std::string date = parsed->Digits();
    const long long day = DaysFromCivil(*parsed);
    const std::string text = PlainTextOfEntry(dated.row.caldata.value_or(std::string()));
    AppendFoldedLine(body, "BEGIN:VEVENT");
    AppendFoldedLine(body, "UID:" + IcalText(date + "@" + uid_host));
    // Without a change of its own, a day is as old as the feed.
    AppendFoldedLine(body, "DTSTAMP:" + IcalUtcTime(dated.changed_at.value_or(last_modified.value_or(0))));
    if (dated.changed_at) AppendFoldedLine(body, "LAST-MODIFIED:" + IcalUtcTime(*dated.changed_at));
    AppendFoldedLine(body, "DTSTART;VALUE=DATE:" + date);
    AppendFoldedLine(body, "DTEND;VALUE=DATE:" + CivilFromDays(day + 1).Digits());
    AppendFoldedLine(body, "SUMMARY:" + IcalText(FirstLine(text)));
    AppendFoldedLine(body, "DESCRIPTION:" + IcalText(text));
    AppendFoldedLine(body, "URL:" + address + "?date=" + key);
    AppendFoldedLine(body, "END:VEVENT");
    if (body.size() >= kChunkBytes) {
      response.Write(body);
      body.clear();
    }
  });
  AppendFoldedLine(body, "END:VCALENDAR");
  response.Write(body);
}

}  // namespace calendar
