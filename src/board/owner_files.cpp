// ?owner=backup and ?owner=export: the board's data handed to its owner as
// files, each logged.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "base/failure.h"
#include "board/owner_access.h"
#include "board/owner_pages.h"
#include "site/time_zone.h"
#include "store/export_format.h"
#include "store/store_backup.h"

namespace calendar {

namespace {

// A new empty file of the process's own, 0600, in TMPDIR (else /tmp),
// removed when this object goes.
class TemporaryFile {
 public:
  TemporaryFile() {
    const char* directory = std::getenv("TMPDIR");
    path_ = std::string(directory && *directory ? directory : "/tmp") + "/calendar-backup-XXXXXX";
    const int fd = mkstemp(path_.data());
    if (fd < 0) ThrowInternal("A temporary file for the backup cannot be made in " + path_, kFailureCannotCreate);
    close(fd);
  }
  ~TemporaryFile() { unlink(path_.c_str()); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return path_; }

  std::string Read() const {
    std::string bytes;
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) ThrowInternal("The backup cannot be read back", kFailureIo);
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    close(fd);
    if (n < 0) ThrowInternal("The backup cannot be read back", kFailureIo);
    return bytes;
  }

 private:
  std::string path_;
};

// "calendar-20261213-101500" of the moment now in the site's zone.
Text FileStem(long long now) {
  const CivilTime t = CivilTimeAt(now);
  auto digits = [](int n, int width) {
    Text text = DecimalText(n);
    while (text.size() < static_cast<size_t>(width)) text.insert(text.begin(), U'0');
    return text;
  };
  return U"calendar-" + digits(t.year, 4) + digits(t.month, 2) + digits(t.day, 2) + U"-" + digits(t.hour, 2) +
         digits(t.minute, 2) + digits(t.second, 2);
}

}  // namespace

void SendBackup(const OwnerContext& owner) {
  TemporaryFile file;
  const long long rows = BackUpStore(owner.location, &owner.store(), file.path());
  const std::string bytes = file.Read();
  LogOwnerAction(owner.request,
                 "backup: " + std::to_string(rows) + " entries, " + std::to_string(bytes.size()) + " bytes");
  owner.response.AttachmentHeader(U"application/vnd.sqlite3", FileStem(owner.clock.Now()) + U".mdb");
  owner.response.Write(bytes);
}

void SendExport(const OwnerContext& owner) {
  // Read and sent a batch at a time, in memory that does not grow with the
  // store, as the admin tool's export is; the first batch is read before
  // the header, so that a store that cannot be read gets its error page.
  const std::function<std::optional<DayRow>()> next = owner.store().RowReader();
  std::optional<DayRow> row = next();
  owner.response.AttachmentHeader(U"application/jsonl; charset=utf-8", FileStem(owner.clock.Now()) + U".jsonl");
  constexpr size_t kSendBytes = 64 * 1024;
  std::string lines;
  size_t rows = 0;
  for (; row; row = next()) {
    AppendExportLine(*row, lines);
    ++rows;
    if (lines.size() >= kSendBytes) {
      owner.response.Write(lines);
      lines.clear();
    }
  }
  owner.response.Write(lines);
  LogOwnerAction(owner.request, "export: " + std::to_string(rows) + " entries");
}

}  // namespace calendar
