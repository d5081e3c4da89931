#include "admin/export_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "admin/admin_command.h"
#include "admin/database_file.h"
#include "store/export_format.h"
#include "base/failure.h"

namespace calendar {

namespace {

void WriteAll(int fd, const std::string& bytes, const std::string& name) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ThrowInternal("writing " + name + ": " + std::strerror(errno), kFailureIo);
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void WriteExportFile(const std::vector<DayRow>& rows, const std::string& file) {
  std::string lines;
  for (const DayRow& row : rows) AppendExportLine(row, lines);
  if (file == "-") {
    WriteAll(STDOUT_FILENO, lines, "standard output");
    return;
  }
  ReplacingFile output(file);
  WriteAll(output.fd(), lines, file);
  output.Commit();
}

}  // namespace calendar
