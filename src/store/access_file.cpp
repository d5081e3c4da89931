#include "store/access_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

bool IsAccessDatabase(const std::string& path) {
  constexpr std::string_view kJet("\0\1\0\0Standard Jet DB", 19);
  constexpr std::string_view kAce("\0\1\0\0Standard ACE DB", 19);
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  char header[19];
  ssize_t n = pread(fd, header, sizeof header, 0);
  close(fd);
  if (n != static_cast<ssize_t>(sizeof header)) return false;
  std::string_view start(header, sizeof header);
  return start == kJet || start == kAce;
}
