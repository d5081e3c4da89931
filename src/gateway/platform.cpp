#include "gateway/platform.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "base/failure.h"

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

namespace {

std::string FindExecutableDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    int err = errno;
    ThrowInternal(std::string("Cannot find the program's own file: ") + std::strerror(err), err);
  }
  std::string exe(path, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

}  // namespace

std::string ExecutableDirectory() {
  // The program's file does not move while it runs: asked once per process
  // (the settings and the store each want it).
  static const std::string directory = FindExecutableDirectory();
  return directory;
}

}  // namespace calendar
