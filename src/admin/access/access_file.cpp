#include "admin/access/access_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "admin/admin_failure.h"
#include "gateway/failure.h"

namespace {

// A database holds at least its header page and the system catalog's pages.
constexpr long kMinimumPages = 3;

[[noreturn]] void Refuse(const std::string& path, const std::string& why, long number) {
  throw Failure(Failure::Cause::kInternal, path + ": " + why, number);
}

}  // namespace

AccessFileShape CheckAccessFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) Refuse(path, std::string("cannot open: ") + std::strerror(errno), kFailureNoInput);
  struct stat st;
  unsigned char header[0x20];
  bool is_file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ssize_t got = is_file ? pread(fd, header, sizeof header, 0) : -1;
  close(fd);
  if (!is_file) Refuse(path, "not a regular file", kFailureNoInput);
  if (st.st_size == 0) Refuse(path, "the file is empty", kFailureBadInput);
  static constexpr unsigned char kMagic[4] = {0x00, 0x01, 0x00, 0x00};
  bool jet = got == sizeof header && std::memcmp(header, kMagic, 4) == 0;
  if (jet && std::memcmp(header + 4, "Standard ACE DB", 16) == 0) {
    Refuse(path,
           "an Access 2007 or later (.accdb) file; save it from Access in the "
           "Access 2000 or 2002-2003 format (.mdb) and import that",
           kFailureBadInput);
  }
  if (!jet || std::memcmp(header + 4, "Standard Jet DB", 16) != 0) {
    Refuse(path, "not an Access database (.mdb)", kFailureBadInput);
  }
  AccessFileShape shape;
  switch (header[0x14]) {
    case 0: shape = {JetVersion::kJet3, 2048, 0}; break;
    case 1: shape = {JetVersion::kJet4, 4096, 0}; break;
    default: Refuse(path, "an Access file of a version this tool does not read", kFailureBadInput);
  }
  if (st.st_size % shape.page_size != 0 || st.st_size / shape.page_size < kMinimumPages) {
    Refuse(path, "the file is damaged or cut short (its size is not a whole number of pages)",
           kFailureBadInput);
  }
  shape.page_count = st.st_size / shape.page_size;
  return shape;
}
