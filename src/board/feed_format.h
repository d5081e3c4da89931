// The pieces the feeds are written in: iCalendar text and its folded lines,
// XML text, and times in the forms iCalendar, Atom and HTTP write them. All
// text is UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace calendar {

// text as an iCalendar TEXT value: "\", ";" and "," escaped by "\", a line
// feed as "\n"; other control characters but the tab dropped.
std::string IcalText(std::string_view text);

// Appends line to out, folded so that no line is over 75 octets and no
// character is split, each ending in CR LF.
void AppendFoldedLine(std::string& out, std::string_view line);

// text as XML character data or an attribute value in double quotes; the
// characters XML 1.0 cannot hold are dropped.
std::string XmlText(std::string_view text);

// time (seconds since the epoch) in UTC as "19980720T123456Z",
// "1998-07-20T12:34:56Z" and "Mon, 20 Jul 1998 12:34:56 GMT".
std::string IcalUtcTime(long long time);
std::string AtomTime(long long time);
std::string HttpTime(long long time);

// The time an HTTP date names, in the form HttpTime writes (the one a
// client must send); empty for any other text.
std::optional<long long> ParseHttpTime(std::string_view text);

}  // namespace calendar
