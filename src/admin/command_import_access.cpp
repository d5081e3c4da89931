// import-access FILE.mdb: the entries of an old board's Access calendar.mdb.
#include <cstdio>
#include <set>

#include "admin/access/access_table.h"
#include "admin/admin_failure.h"
#include "admin/command_args.h"
#include "admin/commands.h"
#include "admin/database_file.h"
#include "admin/entry_import.h"
#include "base/failure.h"
#include "base/calendar_date.h"

namespace calendar {

namespace {

// Parses a decimal code page strictly. A non-digit, or a value already above 99999 before another
// digit, sets -1 and stops. An empty string, -1 or 0 is refused. For example, "0932" goes 0, 9,
// 93, 932.
int CodePageOf(const std::string& value) {
  int code_page = 0;
  for (char c : value) {
    if (c < '0' || c > '9' || code_page > 99999) code_page = -1;
    if (code_page < 0) break;
    code_page = code_page * 10 + (c - '0');
  }
  if (code_page <= 0) ThrowUsage("--code-page takes a Windows code page number, such as 932");
  return code_page;
}

// The rows the board can hold, as it stores them (empty text as Null); every
// other row is listed on standard output and left out.
std::vector<DayRow> RowsToImport(std::vector<DayRow> rows, size_t& skipped, size_t& empty) {
  std::vector<DayRow> kept;
  std::set<std::string> seen;
  for (size_t i = 0; i < rows.size(); ++i) {
    DayRow& row = rows[i];
    // Keys are tested in file order: a key that is not a day key is skipped without being
    // recorded, then a repeat is caught by seen. So only a date's first valid row is kept, and
    // later rows are listed as "comes again" with 1-based row numbers.
    const char* why = !IsDayKey(row.date) ? "is not a day key (yyyymmdd.dat)"
                      : !seen.insert(row.date).second ? "comes again"
                                                      : nullptr;
    if (why) {
      std::printf("skipped row %zu: \"%s\" %s\n", i + 1, row.date.c_str(), why);
      ++skipped;
      continue;
    }
    // Each empty text turned into Null is counted in empty for the summary's "of them empty text".
    if (row.caldata && row.caldata->empty()) {
      row.caldata.reset();
      ++empty;
    }
    kept.push_back(std::move(row));
  }
  return kept;
}

int RunImportAccess(const CommandContext& context) {
  std::vector<OptionSpec> known = kConflictOptions;
  known.push_back({"--code-page", true});
  const CommandArgs args(context.args, known);
  const std::string file = args.Operands(1, 1, "FILE.mdb")[0];
  const WriteRule rule = ConflictRule(args);
  AccessReadOptions options;
  if (std::optional<std::string> code_page = args.Value("--code-page")) options.code_page = CodePageOf(*code_page);
  // Refused before reading: importing would write into the very file being read.
  if (SameFile(file, context.database)) {
    ThrowUsage(file + " is the board's database itself; move it aside and import from there");
  }

  // rows is kept whole for the "rows read" count, so RowsToImport receives its own copy.
  const std::vector<DayRow> rows = ReadAccessCalendar(file, options);
  size_t skipped = 0;
  size_t empty = 0;
  // skipped and empty are incremented by RowsToImport, so they must start at zero here.
  const std::vector<DayRow> records = RowsToImport(rows, skipped, empty);
  const size_t written = ImportIntoDatabase(context.database, records, rule);
  std::printf("%s: %zu rows read, %zu imported, %zu skipped, %zu Null (%zu of them empty text)", file.c_str(),
              rows.size(), written, skipped, CountNull(records), empty);
  // When fewer rows were written than kept, the difference is the days the conflict rule left as
  // the database held them, and only then is it added to the summary.
  if (written < records.size()) std::printf(", %zu days kept as the database held them", records.size() - written);
  std::printf("\n");
  return kExitOk;
}

}  // namespace

const AdminCommand kImportAccessCommand = {
    "import-access", "FILE.mdb [--replace | --keep-existing | --prefer-imported] [--code-page N]",
    "the entries of an old board's Access calendar.mdb",
    "Reads the table Calendar (\"Date\", \"caldata\") of FILE.mdb, an Access 97\n"
    "(Jet3) or Access 2000-2003 (Jet4) file, and writes its entries exactly: Null\n"
    "stays Null and empty text is stored as the board stores it, as Null. A row\n"
    "whose \"Date\" is not a day key (yyyymmdd.dat) is listed and left out. Ends\n"
    "with a summary: rows read, imported, skipped, and how many are Null.\n"
    "When the board's calendar.mdb is itself the old Access file, move it aside\n"
    "first and import from its new name.\n",
    {kConflictHelp,
     "  --code-page N      Access 97 text's Windows code page (default: the one in\n"
    "                     the file's header; 932 is read as Microsoft's Shift-JIS)\n"},
    RunImportAccess};

}  // namespace calendar
