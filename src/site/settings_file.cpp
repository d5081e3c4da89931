/*
 * Turns the site settings file, UTF-8 lines of "key = value", into SiteSettings, starting from the
 * built-in defaults. ReadSiteSettings opens the path, giving the defaults when nothing at all is
 * there. ReadOpenSiteSettings reads a regular file up to a size bound, and ParseSiteSettings walks
 * its lines. Each key is looked up in the kKeys table: its apply function checks and stores the
 * value, and its show function lets CommentedDefaults print every key commented out with its
 * default. Any fault throws a Failure whose message names the file's base name, the line and a
 * quotable key, while the log detail gets the full path.
 */
#include "site/settings_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "base/failure.h"
#include "base/text.h"
#include "site/time_zone.h"
#include "site_settings.h"

namespace calendar {

namespace {

// A settings file is a few hundred bytes; anything past this is not one.
constexpr size_t kMaxFileBytes = 64 * 1024;

using Problem = std::optional<std::string>;
using Apply = Problem (*)(SiteSettings&, std::string_view);

// Stores the value as given; the member pointer picks the field, so one template serves every text
// key.
template <std::string SiteSettings::*member>
Problem SetText(SiteSettings& settings, std::string_view value) {
  settings.*member = std::string(value);
  return std::nullopt;
}

// A whole number written as the build settings are: no sign, no leading zero.
template <long long SiteSettings::*member, long long min, long long max>
Problem SetNumber(SiteSettings& settings, std::string_view value) {
  // Refuses empty text, more than 18 digits, and a leading zero except a lone "0": "007" fails,
  // "0" passes. Eighteen nines are below the long long maximum, so n cannot overflow.
  bool ok = !value.empty() && value.size() <= 18 && (value.size() == 1 || value[0] != '0');
  long long n = 0;
  // ok is tested on each pass, so the first non-digit ends the loop; the digit already folded into
  // n is unused because ok is then false.
  for (size_t i = 0; ok && i < value.size(); ++i) {
    ok = value[i] >= '0' && value[i] <= '9';
    n = n * 10 + (value[i] - '0');
  }
  // The range is checked after the digits: for feed_changes, "0" parses but is below 1, so it is
  // refused with "must be a whole number from 1 to 10000".
  if (!ok || n < min || n > max)
    return "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  settings.*member = n;
  return std::nullopt;
}

Problem SetTimeZone(SiteSettings& settings, std::string_view value) {
  // The zone is stored only when TimeZoneProblem finds nothing; its text follows "is no time zone:
  // ".
  if (auto problem = TimeZoneProblem(value)) return "is no time zone: " + *problem;
  settings.time_zone = std::string(value);
  return std::nullopt;
}

Problem SetView(SiteSettings& settings, std::string_view value) {
  // Matching is exact and case-sensitive, so "Modern" is refused.
  if (value == "classic") settings.view = SiteView::kClassic;
  else if (value == "modern") settings.view = SiteView::kModern;
  else return "must be classic or modern";
  return std::nullopt;
}

Problem SetHolidays(SiteSettings& settings, std::string_view value) {
  if (value == "none") settings.holidays = SiteHolidays::kNone;
  else if (value == "japan") settings.holidays = SiteHolidays::kJapan;
  else return "must be none or japan";
  return std::nullopt;
}

template <bool SiteSettings::*member>
Problem SetSwitch(SiteSettings& settings, std::string_view value) {
  // Only "on" and "off" are accepted; "yes" or "1" is refused.
  if (value == "off") settings.*member = false;
  else if (value == "on") settings.*member = true;
  else return "must be off or on";
  return std::nullopt;
}

// Logins separated by commas or blanks.
Problem SetOwners(SiteSettings& settings, std::string_view value) {
  // Clearing first means the list holds only this value's logins.
  settings.site_owners.clear();
  size_t i = 0;
  while (i < value.size()) {
    // Each comma, blank or tab ends a login, and runs of them give empty pieces, which are
    // skipped: "a, b" yields "a" and "b".
    const size_t end = value.find_first_of(", \t", i);
    const std::string_view login = value.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (!login.empty()) settings.site_owners.emplace_back(login);
    // The last login has no separator after it, so npos ends the loop once that login is taken.
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  // A value made only of separators, such as ",,", leaves the list empty and is refused.
  if (settings.site_owners.empty()) return "names no login";
  return std::nullopt;
}

// What the site owner's log adds to a refused value, beside the file's path.
std::string ZoneFileDetail(std::string_view value) {
  // Adds the zone file's path to the log only when ZoneFilePath gives one.
  const std::string path = ZoneFilePath(value);
  return path.empty() ? path : ", zone file " + path;
}

template <std::string SiteSettings::*member>
std::string ShowText(const SiteSettings& settings) {
  return settings.*member;
}

template <long long SiteSettings::*member>
std::string ShowNumber(const SiteSettings& settings) {
  return std::to_string(settings.*member);
}

// Any view but kModern shows as "classic", one of the two words SetView accepts.
std::string ShowView(const SiteSettings& settings) { return settings.view == SiteView::kModern ? "modern" : "classic"; }
std::string ShowHolidays(const SiteSettings& settings) {
  return settings.holidays == SiteHolidays::kJapan ? "japan" : "none";
}
template <bool SiteSettings::*member>
std::string ShowSwitch(const SiteSettings& settings) {
  return settings.*member ? "on" : "off";
}

// One row per key: apply parses and stores a value, log_detail adds to the log line of a refused
// value, and show prints the default.
struct KeyRule {
  std::string_view name;
  Apply apply;
  std::string (*log_detail)(std::string_view value) = nullptr;
  // The key's value as a settings file writes it; none for a key whose
  // default is no value.
  std::string (*show)(const SiteSettings&) = nullptr;
};

// CommentedDefaults writes the keys in this order. Names must be unique, because parsing matches
// them exactly. time_zone, database and site_owners have no show, so their commented lines end at
// " =".
constexpr KeyRule kKeys[] = {
    {"webmaster_address", SetText<&SiteSettings::webmaster_address>, nullptr,
     ShowText<&SiteSettings::webmaster_address>},
    {"maintainer_name", SetText<&SiteSettings::maintainer_name>, nullptr,
     ShowText<&SiteSettings::maintainer_name>},
    {"maintainer_address", SetText<&SiteSettings::maintainer_address>, nullptr,
     ShowText<&SiteSettings::maintainer_address>},
    {"generator_address", SetText<&SiteSettings::generator_address>, nullptr,
     ShowText<&SiteSettings::generator_address>},
    {"title", SetText<&SiteSettings::title>, nullptr, ShowText<&SiteSettings::title>},
    {"time_zone", SetTimeZone, ZoneFileDetail},
    {"view", SetView, nullptr, ShowView},
    {"holidays", SetHolidays, nullptr, ShowHolidays},
    {"database", SetText<&SiteSettings::database>},
    {"feeds", SetSwitch<&SiteSettings::feeds>, nullptr, ShowSwitch<&SiteSettings::feeds>},
    {"feed_days_back", SetNumber<&SiteSettings::feed_days_back, 0, 3650000>, nullptr,
     ShowNumber<&SiteSettings::feed_days_back>},
    {"feed_days_ahead", SetNumber<&SiteSettings::feed_days_ahead, 0, 3650000>, nullptr,
     ShowNumber<&SiteSettings::feed_days_ahead>},
    {"feed_changes", SetNumber<&SiteSettings::feed_changes, 1, 10000>, nullptr,
     ShowNumber<&SiteSettings::feed_changes>},
    {"max_entry_characters", SetNumber<&SiteSettings::max_entry_characters, 1, 2147483647>, nullptr,
     ShowNumber<&SiteSettings::max_entry_characters>},
    {"max_store_bytes", SetNumber<&SiteSettings::max_store_bytes, 1, 999999999999999999>, nullptr,
     ShowNumber<&SiteSettings::max_store_bytes>},
    {"history_merge_seconds", SetNumber<&SiteSettings::history_merge_seconds, 0, 999999999>, nullptr,
     ShowNumber<&SiteSettings::history_merge_seconds>},
    {"max_body_bytes", SetNumber<&SiteSettings::max_body_bytes, 1, 2147483647>, nullptr,
     ShowNumber<&SiteSettings::max_body_bytes>},
    {"fastcgi_timeout", SetNumber<&SiteSettings::fastcgi_timeout, 1, 86400>, nullptr,
     ShowNumber<&SiteSettings::fastcgi_timeout>},
    {"saves_need_login", SetSwitch<&SiteSettings::saves_need_login>, nullptr,
     ShowSwitch<&SiteSettings::saves_need_login>},
    {"site_owners", SetOwners},
    {"max_upload_bytes", SetNumber<&SiteSettings::max_upload_bytes, 1, 2147483647>, nullptr,
     ShowNumber<&SiteSettings::max_upload_bytes>},
};
// Sizes the seen flags in ParseSiteSettings, one flag per row.
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

// Strips blanks and tabs at both ends only, and an all-blank string becomes empty. A CR is not
// stripped here; ParseSiteSettings drops it first.
std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The bytes count as UTF-8 only when decoding them with FromUtf8 and encoding them again with
// ToUtf8 gives back the same bytes.
bool IsUtf8(std::string_view bytes) { return ToUtf8(FromUtf8(bytes)) == bytes; }

bool HasControlCharacter(std::string_view s) {
  // A tab is allowed inside a value, but every other byte below 0x20 and DEL are refused. Bytes of
  // 0x80 and above pass, since the cast makes them unsigned.
  for (char c : s)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return true;
  return false;
}

// A key as it may be repeated in a failure: short and of the characters keys have.
bool IsQuotableKey(std::string_view key) {
  // Only a key of at most 40 letters, digits, "_", "-" or "." is repeated in a message, so no
  // other text from the file is echoed.
  if (key.empty() || key.size() > 40) return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
          c == '.'))
      return false;
  return true;
}

std::string BaseName(const std::string& path) {
  // A message shows only the last path component, while the full path goes to the log detail.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void Refuse(const std::string& path, size_t line, std::string_view key, const std::string& problem,
                         const std::string& log_detail = "") {
  std::string where = BaseName(path) + " line " + std::to_string(line);
  if (!key.empty()) where += ", key " + std::string(key);
  throw Failure(Failure::Cause::kInternal, "The settings file is wrong: " + where + ": " + problem,
                kFailureBadSettings, "settings file " + path + log_detail);
}

[[noreturn]] void RefuseFile(const std::string& path, const std::string& problem) {
  // Covers faults of the whole file, which have no line, as in "The settings file s.conf is not a
  // plain file".
  throw Failure(Failure::Cause::kInternal, "The settings file " + BaseName(path) + " " + problem,
                kFailureBadSettings, "settings file " + path);
}

}  // namespace

SiteSettings DefaultSiteSettings() {
  // Fields not set here, such as view, holidays and feeds, keep SiteSettings' own member defaults.
  SiteSettings settings;
  settings.webmaster_address = kWebmasterAddress;
  settings.maintainer_name = kMaintainerName;
  settings.maintainer_address = kMaintainerAddress;
  settings.generator_address = kGeneratorAddress;
  settings.title = "カレンダー形式掲示板(ADO ZOKRAN)";
  settings.max_entry_characters = kMaxEntryCharacters;
  settings.max_store_bytes = kMaxStoreBytes;
  settings.history_merge_seconds = kHistoryMergeSeconds;
  settings.max_body_bytes = kMaxBodyBytes;
  settings.fastcgi_timeout = kFastCgiTimeoutSeconds;
  return settings;
}

// Writes one "#name = value" line per key in kKeys order, such as "#view = classic" when view
// defaults to kClassic; a key without show gets "#name =" alone.
std::string CommentedDefaults() {
  const SiteSettings defaults = DefaultSiteSettings();
  std::string text;
  for (const KeyRule& rule : kKeys) {
    text.append("#").append(rule.name).append(" =");
    if (rule.show) text.append(" ").append(rule.show(defaults));
    text.append("\n");
  }
  return text;
}

// path is used only in messages; bytes need not have come from it. Keys left out keep their
// defaults.
SiteSettings ParseSiteSettings(std::string_view bytes, const std::string& path) {
  SiteSettings settings = DefaultSiteSettings();
  // One flag per kKeys row, indexed by the row's position, so that a key given twice is refused.
  bool seen[kKeyCount] = {};
  // A leading UTF-8 byte order mark is skipped, so it neither joins the first key nor makes the
  // file count as invalid.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  // Checked whole first; line by line only to name the line at fault.
  const bool all_utf8 = IsUtf8(bytes);
  size_t line_number = 0;
  while (!bytes.empty()) {
    ++line_number;
    // The last line may lack a line feed, and then the rest of the bytes are taken. A file that
    // ends in "\n" ends the loop with no empty extra line.
    const size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    // Drops one CR so that CRLF files parse like LF files; Trim alone would keep it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::string_view content = Trim(line);
    // Blank lines and lines starting with "#" must still be UTF-8 but are otherwise skipped. A "#"
    // after a value is no comment and stays in the value.
    if (content.empty() || content[0] == '#') {
      if (!all_utf8 && !IsUtf8(line)) Refuse(path, line_number, {}, "the line is not UTF-8");
      continue;
    }
    // The first "=" splits key from value, so a value may hold "=": "title = a=b" gives the title
    // "a=b".
    const size_t equals = content.find('=');
    const std::string_view key = Trim(content.substr(0, equals));
    // A line without "=" is no key: its text may be a value put on a line of its own.
    const std::string_view shown_key =
        equals != std::string_view::npos && IsQuotableKey(key) ? key : std::string_view();
    if (!all_utf8 && !IsUtf8(line)) Refuse(path, line_number, shown_key, "the line is not UTF-8");
    if (equals == std::string_view::npos) Refuse(path, line_number, shown_key, "the line has no \"=\"");
    const KeyRule* rule = nullptr;
    // The search is linear, and since names are unique, at most one row matches. Keys are
    // case-sensitive, so "Title" is no such key.
    for (const KeyRule& candidate : kKeys)
      if (candidate.name == key) rule = &candidate;
    // An unknown key that is not quotable is reported without being repeated.
    if (!rule) Refuse(path, line_number, shown_key, shown_key.empty() ? "a key of no known name" : "no such key");
    // rule - kKeys is the row's index into seen.
    bool& was_seen = seen[rule - kKeys];
    // A repeat is refused even when it gives the same value as before.
    if (was_seen) Refuse(path, line_number, key, "the key is given twice");
    was_seen = true;

    const std::string_view value = Trim(content.substr(equals + 1));
    // An empty value is refused rather than read as empty text, so a key either gets a value or is
    // left out for its default.
    if (value.empty()) Refuse(path, line_number, key, "the value is empty (leave the line out for the default)");
    if (HasControlCharacter(value)) Refuse(path, line_number, key, "the value holds a control character");
    // apply's text follows "the value ", giving for example "the value must be off or on";
    // log_detail adds only to the log, not to the shown message.
    if (Problem problem = rule->apply(settings, value))
      Refuse(path, line_number, key, "the value " + *problem, rule->log_detail ? rule->log_detail(value) : "");
  }
  return settings;
}

SiteSettings ReadSiteSettings(const std::string& path) {
  // O_NONBLOCK keeps open from waiting on a FIFO at the path, which is then refused as not plain.
  // O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    struct stat link;
    // ENOENT with lstat also failing means nothing is at the path, so the defaults apply. When
    // lstat finds an entry, the path is a link to nothing, and it is refused.
    if (err == ENOENT && lstat(path.c_str(), &link) != 0) return DefaultSiteSettings();
    RefuseFile(path, err == ENOENT ? "is a link to nothing" : std::string("cannot be read: ") + std::strerror(err));
  }
  // Closes fd when this scope ends, on return and on a Failure thrown while reading or parsing.
  struct Closed {
    int fd;
    ~Closed() { close(fd); }
  } closed{fd};
  return ReadOpenSiteSettings(fd, path);
}

// fd stays the caller's; this function never closes it.
SiteSettings ReadOpenSiteSettings(int fd, const std::string& path) {
  std::string bytes;
  struct stat st;
  // fstat on the open descriptor checks the very file that is read, whatever the path names later.
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  int err = 0;
  if (regular) {
    char buffer[4096];
    // The loop stops once more than kMaxFileBytes are held, so at most kMaxFileBytes + 4096 bytes
    // are read before the file is refused.
    while (bytes.size() <= kMaxFileBytes) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        bytes.append(buffer, static_cast<size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        err = errno;
        break;
      }
    }
  }
  // Faults are reported in this order: not a plain file, then a read error, then too large. A file
  // of exactly kMaxFileBytes is accepted.
  if (!regular) RefuseFile(path, "is not a plain file");
  if (err != 0) RefuseFile(path, std::string("cannot be read: ") + std::strerror(err));
  if (bytes.size() > kMaxFileBytes) RefuseFile(path, "is larger than " + std::to_string(kMaxFileBytes) + " bytes");
  return ParseSiteSettings(bytes, path);
}

}  // namespace calendar
