/*
 * Formats the feeds' text and times: it escapes iCalendar and XML text, folds iCalendar lines at
 * 75 octets without splitting a UTF-8 character, and writes and reads UTC times. Times are broken
 * down with gmtime_r, and a time it cannot break down is written as the epoch.
 */
#include "board/feed_format.h"

#include <time.h>

#include <cstdio>
#include <cstring>

#include "base/calendar_date.h"

namespace calendar {

namespace {

constexpr size_t kMaxLineOctets = 75;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// gmtime_r returns null where the time cannot be broken into calendar parts, and this returns
// false then.
bool UtcParts(long long time, struct tm& parts) {
  const time_t t = static_cast<time_t>(time);
  return gmtime_r(&t, &parts) != nullptr;
}

std::string Formatted(long long time, const char* format) {
  struct tm parts {};
  // An unrepresentable time falls back to 0, so the result reads 1970-01-01 00:00:00 UTC.
  if (!UtcParts(time, parts)) UtcParts(0, parts);
  char buffer[64];
  // strftime returns 0 where the text does not fit the buffer, which gives an empty string.
  const size_t n = strftime(buffer, sizeof buffer, format, &parts);
  return std::string(buffer, n);
}

// Fixed English names, since an HTTP date must not follow the locale as strftime's %a and %b
// would.
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string IcalText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ';': out += "\\;"; break;
      case ',': out += "\\,"; break;
      case '\n': out += "\\n"; break;
      default:
        // Drops C0 controls other than the tab (the line feed is escaped above) and DEL.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) break;
        out += c;
    }
  }
  return out;
}

void AppendFoldedLine(std::string& out, std::string_view line) {
  size_t room = kMaxLineOctets;
  while (line.size() > room) {
    size_t cut = room;
    while (cut > 0 && IsContinuationByte(line[cut])) --cut;
    if (cut == 0) cut = room;  // no character starts here: not UTF-8, cut as it comes
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    room = kMaxLineOctets - 1;  // the blank that begins a continuation counts
  }
  out.append(line);
  out += "\r\n";
}

std::string XmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        // U+FFFE and U+FFFF, EF BF BE and EF BF BF, are no XML characters.
        if (c == '\xEF' && text.substr(i + 1, 2).size() == 2 && text[i + 1] == '\xBF' &&
            (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
          // With the loop's own step, this skips all three bytes of the character.
          i += 2;
          break;
        }
        out += c;
    }
  }
  return out;
}

std::string IcalUtcTime(long long time) { return Formatted(time, "%Y%m%dT%H%M%SZ"); }

std::string AtomTime(long long time) { return Formatted(time, "%Y-%m-%dT%H:%M:%SZ"); }

std::string HttpTime(long long time) {
  struct tm parts {};
  if (!UtcParts(time, parts)) UtcParts(0, parts);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", kWeekdays[parts.tm_wday], parts.tm_mday,
                kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return buffer;
}

std::optional<long long> ParseHttpTime(std::string_view text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT": 29 characters in fixed places.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") return std::nullopt;
  const std::string copy(text);
  char month_name[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
  // Parsing starts after "Sun, ", so 24 characters used means the text was read through " GMT": 5
  // + 24 = 29.
  if (std::sscanf(copy.c_str() + 5, "%2d %3s %4d %2d:%2d:%2d GMT%n", &day, month_name, &year, &hour, &minute, &second,
                  &used) != 6 ||
      used != 24)
    return std::nullopt;
  int month = 0;
  while (month < 12 && std::strcmp(kMonths[month], month_name) != 0) ++month;
  // A second of 60 admits a leap second.
  if (month == 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // "Sun, 06 Nov 1994 08:49:37 GMT" gives the days to 1994-11-06 times 86400, plus 28800 + 2940 +
  // 37 = 31777.
  return DaysFromCivil(DayKey{year, month + 1, day}) * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace calendar
