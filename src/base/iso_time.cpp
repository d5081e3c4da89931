/*
 * Parses and formats the admin tool's ISO 8601 times. ParseIsoTime moves one position through the
 * text with Digits and Take, which advance it only on a match, so each optional part is tried in
 * turn. Offset reads a trailing zone; without one, the fields go to mktime under the local rules.
 * FormatLocalTime goes the other way with localtime_r and appends the zone's offset. Every
 * malformed input ends in ThrowBadTime's usage failure.
 */
#include "base/iso_time.h"

#include <cstdio>
#include <ctime>

#include "base/calendar_date.h"
#include "base/failure.h"

namespace calendar {

namespace {

// Reads exactly count digits at pos, advancing it; -1 when they are not there.
int Digits(std::string_view text, size_t& pos, size_t count) {
  // Checking the length first keeps text[pos + i] inside the text. On any failure pos stays where
  // it was, so the caller can try another reading at the same place.
  if (pos + count > text.size()) return -1;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return value;
}

bool Take(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

[[noreturn]] void ThrowBadTime(std::string_view text) {
  std::string message(1, '"');
  message += text;
  message += "\" is not a time: give a date (2026-12-13) or a date and time (2026-12-13T10:00:00), "
             "optionally with an offset (+09:00 or Z)";
  throw Failure(Failure::Cause::kUsage, message, kFailureUsage);
}

// The offset at pos in seconds east of UTC: "Z", "+hh", "+hhmm" or "+hh:mm".
long long Offset(std::string_view text, size_t& pos) {
  if (Take(text, pos, 'Z')) return 0;
  // ParseIsoTime calls this only with pos inside the text, so text[pos] is readable here.
  const bool east = text[pos] == '+';
  if (!east && text[pos] != '-') ThrowBadTime(text);
  ++pos;
  const int hours = Digits(text, pos, 2);
  int minutes = 0;
  // Minutes are optional, so "-05" ends after the hours. After a colon they must follow: "+09:"
  // leaves minutes at -1, which fails the range check below.
  if (pos < text.size()) {
    const bool colon = Take(text, pos, ':');
    minutes = Digits(text, pos, 2);
    if (minutes < 0 && !colon) ThrowBadTime(text);
  }
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) ThrowBadTime(text);
  // East of UTC is positive: "+09:00" gives 32400 and "-05" gives -18000.
  return (east ? 1 : -1) * (hours * 3600LL + minutes * 60LL);
}

}  // namespace

long long ParseIsoTime(std::string_view text) {
  size_t pos = 0;
  const int y = Digits(text, pos, 4);
  const bool dashes = Take(text, pos, '-');
  const int m = Digits(text, pos, 2);
  const bool dash = Take(text, pos, '-');
  const int d = Digits(text, pos, 2);
  const DayKey date{y, m, d};
  // Both dashes are required, so the compact form "20261213" is refused.
  if (!dashes || !dash || !IsRealDay(date)) ThrowBadTime(text);
  int hh = 0, mm = 0, ss = 0;
  if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' ')) {
    ++pos;
    hh = Digits(text, pos, 2);
    const bool colon = Take(text, pos, ':');
    mm = Digits(text, pos, 2);
    if (Take(text, pos, ':')) {
      ss = Digits(text, pos, 2);
      // A fraction is taken only after seconds and needs at least one digit; its digits are
      // skipped, not rounded.
      if (Take(text, pos, '.') || Take(text, pos, ',')) {
        size_t fraction = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        if (pos == fraction) ThrowBadTime(text);
      }
    }
    // A missing hour, minute or second reads as -1 from Digits and fails here.
    if (!colon || hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59) ThrowBadTime(text);
  }
  const long long days = DaysFromCivil(date);
  const long long clock = hh * 3600LL + mm * 60LL + ss;
  if (pos < text.size()) {
    const long long offset = Offset(text, pos);
    if (pos != text.size()) ThrowBadTime(text);
    // Subtracting the offset turns wall time into UTC. For "2026-12-13T10:00+09:00", the clock of
    // 36000 less 32400 leaves one hour past the day's start in UTC.
    return days * 86400 + clock - offset;
  }
  // Local time, as the system's time zone rules give it; in a gap left by a
  // change to summer time, mktime moves forward.
  std::tm local{};
  local.tm_year = y - 1900;
  local.tm_mon = m - 1;
  local.tm_mday = d;
  local.tm_hour = hh;
  local.tm_min = mm;
  local.tm_sec = ss;
  // A value of -1 lets mktime decide whether summer time applies at that moment.
  local.tm_isdst = -1;
  return static_cast<long long>(std::mktime(&local));
}

std::string FormatLocalTime(long long time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  localtime_r(&t, &local);
  // tm_gmtoff is the zone's offset in seconds east of UTC at that moment. For +05:30 it is 19800,
  // which gives 19800 / 3600 = 5 hours and 19800 / 60 % 60 = 30 minutes.
  const long offset = local.tm_gmtoff;
  const long magnitude = offset < 0 ? -offset : offset;
  char out[64];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', magnitude / 3600,
                magnitude / 60 % 60);
  return out;
}

}  // namespace calendar
