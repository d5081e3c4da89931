#include "gateway/platform.h"

#include <unistd.h>

#include <cerrno>

namespace calendar {

size_t ReadSome(int fd, char* buffer, size_t max) {
  for (;;) {
    ssize_t n = read(fd, buffer, max);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return 0;
  }
}

void WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void RewindOutput(int fd) { (void)lseek(fd, 0, SEEK_SET); }

void TruncateOutputHere(int fd) {
  off_t here = lseek(fd, 0, SEEK_CUR);
  // Best effort, as before; tested rather than cast away, since a fortified
  // build (Debian's packages) warns on an unused result.
  if (here >= 0 && ftruncate(fd, here) != 0) return;
}

}  // namespace calendar
