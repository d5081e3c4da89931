// The one exception type of the program, and every failure number it
// carries. Failures are thrown where they are found, with the cause in the
// words of the layer that found it, and caught once: by the request path
// (RequestInProgress::Answer), which alone maps a cause to a response status
// (failure_status.h), or by
// calendar-admin's main, which alone maps it to an exit status.
#pragma once

#include <iterator>
#include <stdexcept>
#include <string>

namespace calendar {

class Failure : public std::runtime_error {
 public:
  enum class Cause {
    // Of a request.
    kMalformedRequest,  // request data that does not parse
    kForbidden,         // not allowed from where it came
    kMethodNotAllowed,  // sent with a method its route does not take
    kTooLarge,          // a body or a value over its limit
    // Of the store.
    kUnstorable,  // a value the store cannot hold; nothing was stored
    kNoRoom,      // no room for a save; nothing was stored
    // Of the admin tool's command line, inputs and outputs.
    kUsage,         // the command line is wrong
    kBadInput,      // an input was read but is not what the command takes
    kNoInput,       // an input cannot be opened or read
    kCannotCreate,  // an output cannot be created or written
    kSystem,        // the system refused a process or a pipe
    // Anything else: the program or its store failed.
    kInternal,
  };

  // description is shown to whoever made the request; detail, when given,
  // goes only where the site owner reads (the web server's log, the admin
  // tool's terminal): the words of a system below, such as a database
  // server's, which may name hosts, users or databases. number is one of
  // the kFailure numbers below, or SQLite's (SqliteFailureNumber).
  Failure(Cause cause, std::string description, long number, std::string detail = {})
      : std::runtime_error(std::move(description)), cause_(cause), number_(number), detail_(std::move(detail)) {}

  Cause cause() const { return cause_; }
  long number() const { return number_; }
  const std::string& detail() const { return detail_; }

 private:
  Cause cause_;
  long number_;
  std::string detail_;
};

// Failure numbers, shown on the error page as "Error Number = N". Each names
// one kind of failure. SQLite's failures carry SQLite's extended result code
// (1 to 28, and 256 and up), so the program's own numbers lie from 29 to 99,
// but for those that pages have always shown: 5, 6 and 13. SQLite's two
// codes that would meet 5 and 6 get numbers of their own; 13 stays both a bad
// percent escape (400) and a save with no room (507, SQLite's SQLITE_FULL),
// which the status tells apart.
//
// A request.
constexpr long kFailureBadArgument = 5;    // a request the route does not take
constexpr long kFailureOverflow = 6;       // a count or number passed its limit
constexpr long kFailureBadEscape = 13;     // a percent escape is not hexadecimal
constexpr long kFailureShortInput = 62;    // input ended before its announced length
constexpr long kFailureRefused = 70;       // a request the board refuses to act on
constexpr long kFailureUnexpected = 51;    // a failure of no known kind
constexpr long kFailureOutOfMemory = 52;   // memory ran out
// The store.
constexpr long kFailureRowsRefused = 30;     // rows to write that the store refuses
constexpr long kFailureNoSuchVersion = 31;   // a version the day does not have
constexpr long kFailureNoPostgres = 32;      // PostgreSQL selected in a build without it
constexpr long kFailureNoRoom = 13;          // a save the store has no room for (SQLite's SQLITE_FULL)
constexpr long kFailureSqliteBusy = 35;      // SQLite's SQLITE_BUSY: a lock held too long
constexpr long kFailureSqliteLocked = 36;    // SQLite's SQLITE_LOCKED: a conflict in one connection
constexpr long kFailurePgConnection = 40;    // the PostgreSQL setting or connection failed
constexpr long kFailurePgStatement = 41;     // the server refused a statement
constexpr long kFailureUnstorableText = 42;  // text holds U+0000, which PostgreSQL or a UTF-8 page cannot hold
// The admin tool.
constexpr long kFailureUsage = 64;          // a command line that is wrong
constexpr long kFailureBadInput = 65;       // an input that is not what the command takes
constexpr long kFailureNoInput = 66;        // an input that cannot be opened
constexpr long kFailureChild = 71;          // fork or pipe failed
constexpr long kFailureCannotCreate = 73;   // an output that cannot be created
constexpr long kFailureIo = 74;             // an output that fails as it is written or checked
constexpr long kFailureBadSettings = 78;    // a site setting that cannot be used

// Each of the program's own numbers names one kind (kFailureNoRoom is
// SQLite's SQLITE_FULL, whatever the backend), and none is one of SQLite's
// codes but the pinned 5, 6 and 13.
namespace failure_numbers {
constexpr long kOwn[] = {kFailureBadArgument, kFailureOverflow, kFailureBadEscape, kFailureShortInput,
                         kFailureRefused, kFailureUnexpected, kFailureOutOfMemory, kFailureRowsRefused,
                         kFailureNoSuchVersion, kFailureNoPostgres, kFailureSqliteBusy, kFailureSqliteLocked,
                         kFailurePgConnection, kFailurePgStatement, kFailureUnstorableText, kFailureUsage,
                         kFailureBadInput, kFailureNoInput, kFailureChild, kFailureCannotCreate, kFailureIo,
                         kFailureBadSettings};
constexpr bool EachOnce() {
  for (size_t i = 0; i < std::size(kOwn); ++i) {
    for (size_t j = i + 1; j < std::size(kOwn); ++j) {
      if (kOwn[i] == kOwn[j]) return false;
    }
    const bool pinned = kOwn[i] == kFailureBadArgument || kOwn[i] == kFailureOverflow || kOwn[i] == kFailureBadEscape;
    if (!pinned && (kOwn[i] < 29 || kOwn[i] > 99)) return false;
  }
  return true;
}
static_assert(EachOnce(), "a failure number is used twice, or meets one of SQLite's codes");
}  // namespace failure_numbers

// The number of a failure SQLite reports with extended result code code.
constexpr long SqliteFailureNumber(int code) {
  switch (code) {
    case 5: return kFailureSqliteBusy;
    case 6: return kFailureSqliteLocked;
    default: return code;
  }
}

[[noreturn]] inline void ThrowMalformedRequest(std::string description, long number) {
  throw Failure(Failure::Cause::kMalformedRequest, std::move(description), number);
}

[[noreturn]] inline void ThrowInternal(std::string description, long number) {
  throw Failure(Failure::Cause::kInternal, std::move(description), number);
}

}  // namespace calendar
