#include "base/executable_directory.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "base/failure.h"

namespace calendar {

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
