// export [FILE]: every entry as JSON Lines.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "admin/admin_command.h"
#include "admin/command_args.h"
#include "admin/database_file.h"
#include "admin/export_format.h"
#include "gateway/failure.h"

namespace {

void WriteAll(int fd, const std::string& bytes, const std::string& name) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ThrowInternal("writing " + name + ": " + std::strerror(errno), kExitFailure);
    done += static_cast<size_t>(n);
  }
}

int RunExport(const CommandContext& context) {
  const CommandArgs args(context.args, {});
  const std::vector<std::string>& operands = args.Operands(0, 1, "FILE");
  const std::string file = operands.empty() ? "-" : operands[0];
  std::string lines;
  const std::vector<DayRow> rows = OpenBoardStore(context.database)->AllRows();
  for (const DayRow& row : rows) AppendExportLine(DayRecord{row.date, row.caldata}, lines);
  if (file == "-") {
    WriteAll(STDOUT_FILENO, lines, "standard output");
    return kExitOk;
  }
  ReplacingFile output(file);
  WriteAll(output.fd(), lines, file);
  output.Commit();
  std::printf("Exported %zu entries from %s to %s\n", rows.size(), context.database.c_str(), file.c_str());
  return kExitOk;
}

}  // namespace

extern const AdminCommand kExportCommand = {
    "export", "[FILE]", "every entry as JSON Lines, to FILE or (\"-\" or none) standard output",
    "Writes one line a day, in key order, in UTF-8:\n"
    "  {\"date\": \"19980720.dat\", \"text\": \"Meeting\\r\\nat ten\"}\n"
    "  {\"date\": \"19980721.dat\", \"text\": null}\n"
    "\"text\" is null where the entry is Null. Every character is kept exactly\n"
    "(CR LF, NUL, characters outside Shift-JIS). A FILE is written under a\n"
    "temporary name and renamed when complete. \"calendar-admin import\" and\n"
    "\"calendar-admin restore\" read it back.\n",
    {}, RunExport};
