/*
 * Refuses, before libmdb sees it, any path that is not a non-empty regular file with a Jet header,
 * and works out the page size and page count. The header is read and the descriptor closed before
 * any check throws, so no refusal leaves a descriptor open. Refusals come in this order:
 * unopenable, not regular, empty, ACE, not Jet, unknown version byte, bad size.
 */
#include "admin/access/access_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "admin/admin_failure.h"
#include "base/failure.h"
#include "store/access_file.h"

namespace calendar {

namespace {

// A database holds at least its header page and the system catalog's pages.
constexpr long kMinimumPages = 3;

}  // namespace

AccessFileShape CheckAccessFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) ThrowNoInput(path + ": cannot open: " + std::strerror(errno));
  struct stat st;
  unsigned char header[0x20];
  bool is_file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ssize_t got = is_file ? pread(fd, header, sizeof header, 0) : -1;
  close(fd);
  if (!is_file) ThrowNoInput(path + ": not a regular file");
  if (st.st_size == 0) ThrowBadInput(path + ": the file is empty");
  const AccessFormat format =
      got == sizeof header && header[kAccessHeaderBytes] == 0
          ? AccessFormatOf(std::string_view(reinterpret_cast<const char*>(header), sizeof header))
          : AccessFormat::kNone;
  if (format == AccessFormat::kAce) {
    ThrowBadInput(path + ": an Access 2007 or later (.accdb) file; save it from Access in the "
                  "Access 2000 or 2002-2003 format (.mdb) and import that");
  }
  if (format != AccessFormat::kJet) {
    ThrowBadInput(path + ": not an Access database (.mdb)");
  }
  AccessFileShape shape;
  switch (header[0x14]) {
    case 0: shape = {JetVersion::kJet3, 2048, 0}; break;
    case 1: shape = {JetVersion::kJet4, 4096, 0}; break;
    default: ThrowBadInput(path + ": an Access file of a version this tool does not read");
  }
  // For example, a Jet4 file of 40960 bytes has 10 pages and passes. A file of 8192 bytes is whole
  // pages but only 2, under kMinimumPages, and a file of 6000 bytes is not a multiple of 4096.
  if (st.st_size % shape.page_size != 0 || st.st_size / shape.page_size < kMinimumPages) {
    ThrowBadInput(path + ": the file is damaged or cut short (its size is not a whole number of pages)");
  }
  shape.page_count = st.st_size / shape.page_size;
  return shape;
}

}  // namespace calendar
