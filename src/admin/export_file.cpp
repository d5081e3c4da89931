/*
 * Writes a store's rows as export lines to a named file or to standard output, collecting about 64
 * KiB before each write. A named file goes through ReplacingFile and is committed only after every
 * row is written, so a failure leaves any earlier file in place. For "-" the bytes go straight to
 * standard output, and whatever was written before a failure stays written.
 */
#include "admin/export_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "admin/admin_command.h"
#include "admin/database_file.h"
#include "store/export_format.h"
#include "base/failure.h"

namespace calendar {

namespace {

// How much of an export is gathered before it is written.
constexpr size_t kWriteBytes = 65536;

void WriteAll(int fd, const std::string& bytes, const std::string& name) {
  size_t done = 0;
  while (done < bytes.size()) {
    // Continues a partial write from done and retries after EINTR. Any other error, or a return of
    // 0, throws.
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ThrowInternal("writing " + name + ": " + std::strerror(errno), kFailureIo);
    done += static_cast<size_t>(n);
  }
}

}  // namespace

size_t WriteExportFile(CalendarStore& store, const std::string& file) {
  std::optional<ReplacingFile> output;
  if (file != "-") output.emplace(file);
  const int fd = output ? output->fd() : STDOUT_FILENO;
  const std::string& name = output ? file : "standard output";
  std::string lines;
  size_t rows = 0;
  store.ForEachRow([&](const DayRow& row) {
    AppendExportLine(row, lines);
    ++rows;
    // The size is checked after a line is appended, so a batch can pass 65536 bytes by up to one
    // line.
    if (lines.size() >= kWriteBytes) {
      WriteAll(fd, lines, name);
      lines.clear();
    }
  });
  // Writes the remainder. When it is empty, the loop in WriteAll does nothing.
  WriteAll(fd, lines, name);
  if (output) output->Commit();
  return rows;
}

}  // namespace calendar
