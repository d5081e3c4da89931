// The site's settings file, calendar.conf: "key = value" lines in UTF-8,
// "#" comment lines and blank lines. Blanks and tabs around the key and the
// value are dropped; the value is the rest of the line as it stands (quotes
// included). A key left out keeps its default, the build's value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"

namespace calendar {

enum class SiteView { kClassic, kModern };
enum class SiteHolidays { kNone, kJapan };

struct SiteSettings {
  // Text of the pages, UTF-8.
  std::string webmaster_address;
  std::string maintainer_name;
  std::string maintainer_address;
  std::string generator_address;
  std::string title;
  // An IANA zone name; empty for the server's local time.
  std::string time_zone;
  SiteView view = SiteView::kClassic;
  SiteHolidays holidays = SiteHolidays::kNone;
  // An SQLite path or a PostgreSQL connection string; empty when unset.
  // May hold a password: never shown.
  std::string database;
  bool feeds = false;
  // A save without the web server's login (REMOTE_USER) is refused, whatever
  // the server's own configuration let through.
  bool saves_need_login = false;
  // The iCalendar feed's days: from this many days before today to this
  // many days after it.
  long long feed_days_back = 365;
  long long feed_days_ahead = 365;
  // The Atom feed's changes: this many of the latest.
  long long feed_changes = 50;
  long long max_entry_characters;
  long long max_store_bytes;
  long long history_merge_seconds;
  long long max_body_bytes;
  long long fastcgi_timeout;
  // The logins (REMOTE_USER) that may use the owner's pages; none when empty.
  std::vector<std::string> site_owners;
  // The largest body a listed owner may post to the owner's pages.
  long long max_upload_bytes = 64LL * 1024 * 1024;

  bool operator==(const SiteSettings&) const = default;
};

// The settings when there is no file: the build's values.
SiteSettings DefaultSiteSettings();

// Every key, one line each, commented out ("#key = value") at its default:
// the body of a settings file that changes nothing. A key whose default is
// no value (time_zone, database) is written "#key =".
std::string CommentedDefaults();

// The settings the bytes of a settings file hold over the defaults. path
// names the file in failures. Throws an internal Failure (kFailureBadSettings)
// for bytes that are not UTF-8, a line without "=", an unknown key, a key
// given twice, an empty or bad value, and a time_zone that is not a zone.
// Its description names the file (by its last part), the line and the key,
// never a value; its detail, for the site owner's log, the full path.
SiteSettings ParseSiteSettings(std::string_view bytes, const std::string& path);

// The settings of the file at path (a link is followed): the defaults when
// there is no file there. Throws as ParseSiteSettings, and for a file that
// cannot be read (no access, a directory, a link to nothing).
SiteSettings ReadSiteSettings(const std::string& path);

// The settings of the file at path, already open as fd (which stays open),
// as ReadSiteSettings reads it: for a caller that opened it its own way.
SiteSettings ReadOpenSiteSettings(int fd, const std::string& path);

}  // namespace calendar
