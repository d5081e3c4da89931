/*
 * Tells an Access database by its first 19 bytes: IsAccessDatabase reads them with one pread from
 * offset 0, and AccessFormatOf compares them with the two formats' headers.
 */
#include "store/access_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace calendar {

AccessFormat AccessFormatOf(std::string_view start) {
  // The length is passed explicitly because the header begins with NUL bytes.
  constexpr std::string_view kJet("\0\1\0\0Standard Jet DB", kAccessHeaderBytes);
  constexpr std::string_view kAce("\0\1\0\0Standard ACE DB", kAccessHeaderBytes);
  start = start.substr(0, kAccessHeaderBytes);
  if (start == kJet) return AccessFormat::kJet;
  if (start == kAce) return AccessFormat::kAce;
  return AccessFormat::kNone;
}

bool IsAccessDatabase(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  char header[kAccessHeaderBytes];
  ssize_t n = pread(fd, header, sizeof header, 0);
  close(fd);
  if (n != static_cast<ssize_t>(sizeof header)) return false;
  return AccessFormatOf(std::string_view(header, sizeof header)) != AccessFormat::kNone;
}

}  // namespace calendar
