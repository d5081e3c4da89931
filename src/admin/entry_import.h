// What the commands that bring entries into the board share: the three
// options that say what wins where the database already holds a day, and the
// one transaction that writes the entries.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "admin/command_args.h"
#include "store/keys.h"
#include "store/store.h"

namespace calendar {

// --replace, --keep-existing and --prefer-imported.
extern const std::vector<OptionSpec> kConflictOptions;

// The conflict options' help text.
extern const char kConflictHelp[];

// The rule the options given say; kIntoEmpty when none is. Throws a usage
// Failure when more than one is given.
WriteRule ConflictRule(const CommandArgs& args);

// How many of records are Null.
size_t CountNull(const std::vector<DayRow>& records);

// Writes the records next supplies (CalendarStore::WriteRowsFrom) into the
// board's database at path, creating it when missing, in one transaction
// under rule; on any failure nothing is written. Under kIntoEmpty a database
// that holds entries is refused with a message naming the options. Returns
// how many rows were written.
size_t ImportIntoDatabase(const std::string& path, const std::function<std::optional<DayRow>()>& next,
                          WriteRule rule);

// ImportIntoDatabase over records.
size_t ImportIntoDatabase(const std::string& path, const std::vector<DayRow>& records, WriteRule rule);

}  // namespace calendar
