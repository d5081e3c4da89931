#include "site/time_zone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <limits>

#include "base/failure.h"

namespace calendar {

namespace {

// The directory the C library reads zone files from.
std::string ZoneDirectory() {
  const char* dir = std::getenv("TZDIR");
  return dir && *dir ? dir : "/usr/share/zoneinfo";
}

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' ||
         c == '-' || c == '.';
}

std::optional<std::string> NameShapeProblem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    const std::string_view segment = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (segment.empty()) return "the name has an empty part (a leading, trailing or doubled \"/\")";
    if (segment == "." || segment == "..") return "the name has a \".\" or \"..\" part";
    for (char c : segment)
      if (!IsNameCharacter(c)) return "the name holds a character no zone name has";
    if (slash == std::string_view::npos) return std::nullopt;
    start = slash + 1;
  }
}

// The C library tells civil time only in the process's zone, which it reads
// from TZ (it has no call that takes a zone as a value), so the process's
// zone is state, and this is its one owner: nothing else sets TZ or calls
// tzset (the admin tool's times, base/iso_time.h, only read it).
struct ProcessZone {
  // The zone as it was before UseTimeZone first changed it.
  bool starting_set;
  std::string starting_value;
  // The zone UseTimeZone last put in place; nullopt for the starting one.
  std::optional<std::string> in_place;
  // The name last found to be a zone, so that the settings' check and the
  // zone's use in one request read the file once. Zone files do not come and
  // go while a process serves.
  std::string last_found;
};

ProcessZone& Zone() {
  static ProcessZone zone = [] {
    const char* tz = std::getenv("TZ");
    return ProcessZone{tz != nullptr, tz ? tz : "", std::nullopt, ""};
  }();
  return zone;
}

}  // namespace

std::string ZoneFilePath(std::string_view name) {
  return NameShapeProblem(name) ? std::string() : ZoneDirectory() + "/" + std::string(name);
}

std::optional<std::string> TimeZoneProblem(std::string_view name) {
  if (!name.empty() && name == Zone().last_found) return std::nullopt;
  if (auto problem = NameShapeProblem(name)) return problem;
  const std::string path = ZoneFilePath(name);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // A machine without the zone files (a minimal Debian lacks tzdata) looks
  // like a misspelt name: the message names both ways out.
  if (fd < 0)
    return "no zone file of that name in " + ZoneDirectory() +
           " (a misspelt name, or the zone files are missing: the package tzdata installs them)";
  struct stat st;
  char magic[4] = {};
  const bool is_zone = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read(fd, magic, sizeof magic) == 4 &&
                       std::string_view(magic, 4) == "TZif";
  close(fd);
  if (!is_zone) return "no zone file of that name in " + ZoneDirectory();
  Zone().last_found = std::string(name);
  return std::nullopt;
}

void UseTimeZone(const std::optional<std::string>& name) {
  ProcessZone& zone = Zone();
  if (name == zone.in_place) return;
  int outcome;
  if (name) {
    if (auto problem = TimeZoneProblem(*name))
      ThrowInternal("Time zone " + *name + ": " + *problem, kFailureBadSettings);
    // The colon makes the C library read the name as a zone file, never as a rule.
    outcome = setenv("TZ", (":" + *name).c_str(), 1);
  } else if (zone.starting_set) {
    outcome = setenv("TZ", zone.starting_value.c_str(), 1);
  } else {
    outcome = unsetenv("TZ");
  }
  if (outcome != 0) ThrowInternal("Cannot set the time zone", kFailureBadSettings);
  tzset();
  zone.in_place = name;
}

CivilTime CivilTimeAt(long long seconds) {
  struct tm local;
  const time_t moment = static_cast<time_t>(seconds);
  if (seconds < std::numeric_limits<time_t>::min() || seconds > std::numeric_limits<time_t>::max() ||
      !localtime_r(&moment, &local))
    ThrowInternal("A time beyond the calendar's years", kFailureOverflow);
  return CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                   local.tm_sec,         local.tm_wday,    local.tm_gmtoff};
}

}  // namespace calendar
