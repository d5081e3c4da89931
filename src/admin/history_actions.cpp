/*
 * Carries out calendar-admin's history commands on an open CalendarStore and writes each report to
 * out. The argument parsers turn command-line words into a day key or a version number and throw
 * usage Failures otherwise. Listing streams versions through one VersionTable, so the heading and
 * column widths carry across batches. Reverting first builds RevertSteps, then applies them with
 * ApplyRevert and prints them with RevertPlanLines.
 */
#include "admin/history_actions.h"

#include <charconv>

#include "store/address_prefix.h"
#include "admin/admin_command.h"
#include "admin/admin_failure.h"
#include "admin/history_view.h"
#include "base/iso_time.h"
#include "base/failure.h"
#include "base/calendar_date.h"
#include "store/revert.h"

namespace calendar {

namespace {

void Write(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

std::string Plural(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

}  // namespace

Text DayArgument(const std::string& day) {
  std::string digits = day;
  // "2026-12-13" becomes "20261213" by dropping the dashes at positions 4 and 7; any other
  // ten-character string is left as it is and fails the shape check below.
  if (digits.size() == 10 && digits[4] == '-' && digits[7] == '-') digits = digits.substr(0, 4) + digits.substr(5, 2) + digits.substr(8);
  // Eight characters get the suffix, so "20261213" becomes "20261213.dat"; IsDayKey checks only
  // this shape, not whether the day exists.
  if (digits.size() == 8) digits += ".dat";
  const Text key = FromUtf8(digits);
  if (!IsDayKey(key)) {
    ThrowUsage("\"" + day + "\" is not a day: give 20261213.dat, 20261213 or 2026-12-13");
  }
  return key;
}

long long VersionArgument(const std::string& version) {
  long long id = 0;
  const auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), id);
  // The whole string must parse: "12x" stops short of the end and is refused, as are "0",
  // negatives and values too large for long long.
  if (error != std::errc() || end != version.data() + version.size() || id < 1) {
    ThrowUsage("\"" + version + "\" is not a version number (the first column of \"history\")");
  }
  return id;
}

int ListHistory(CalendarStore& store, const VersionFilter& filter, std::FILE* out) {
  // A batch at a time, each written before the next is read: no read of the
  // store is held while a pager reading out waits.
  const std::function<std::optional<Version>()> next = store.VersionReader(filter);
  VersionTable table;
  std::vector<Version> batch;
  bool any = false;
  for (;;) {
    std::optional<Version> version = next();
    if (version) batch.push_back(*std::move(version));
    // A batch is written when it is full, or at the end when it holds anything; if the reader runs
    // dry right after a full batch, nothing more is written.
    if (batch.size() == CalendarStore::kBatchRows || (!version && !batch.empty())) {
      Write(out, table.Lines(batch));
      std::fflush(out);
      batch.clear();
      any = true;
    }
    if (!version) break;
  }
  // any stays false only when the reader yielded nothing, so the heading never appears alone.
  if (!any) Write(out, "No versions.\n");
  return 0;
}

int ShowVersion(CalendarStore& store, TextView day_key, long long version_id, bool terminal, std::FILE* out) {
  const std::optional<Version> version = store.ReadVersion(version_id);
  // A version that belongs to another day counts as missing, so a version number cannot show text
  // under the wrong day.
  if (!version || version->date != day_key) {
    ThrowInternal("Day " + ToUtf8(day_key) + " has no version " + std::to_string(version_id), kFailureNoSuchVersion);
  }
  if (!version->caldata) {
    Write(out, "(no entry)\n");
  } else if (terminal) {
    // On a terminal, line breaks are kept and a newline is added; otherwise the text goes out as
    // stored, with nothing appended.
    Write(out, TerminalSafe(*version->caldata, true) + "\n");
  } else {
    Write(out, ToUtf8(*version->caldata));
  }
  return 0;
}

int RevertDay(CalendarStore& store, TextView day_key, std::optional<long long> version_id, const ChangeOrigin& origin,
              std::FILE* out) {
  const std::optional<RevertStep> step = PlanDayRevert(store, day_key, version_id);
  // An empty plan means the day already holds the text it would put back.
  if (!step) {
    Write(out, ToUtf8(day_key) + " already holds that text; nothing changed.\n");
    return 0;
  }
  // Applied before the plan is printed, so a throw from ApplyRevert leaves nothing reported as
  // done.
  ApplyRevert(store, {*step}, origin);
  Write(out, RevertPlanLines({*step}));
  return 0;
}

int RevertSince(CalendarStore& store, long long since, const std::optional<std::string>& prefix, bool yes,
                const ChangeOrigin& origin, std::FILE* in, std::FILE* out) {
  const std::string changes = "changes since " + FormatLocalTime(since) +
                              (prefix ? " from " + TerminalSafe(FromUtf8(*prefix), false) : std::string());
  std::optional<AddressPrefix> from;
  if (prefix) from.emplace(*prefix);
  const std::vector<RevertStep> steps =
      PlanRevertSince(store, since, [&](const Text& address) { return !from || from->Matches(ToUtf8(address)); });
  if (steps.empty()) {
    Write(out, "Nothing to undo: no day still holds " + changes + ".\n");
    return 0;
  }
  Write(out, RevertPlanLines(steps));
  if (!yes) {
    Write(out, "Undo the " + changes + " on these " + Plural(steps.size(), "day", "days") + "? [y/N] ");
    std::fflush(out);
    char answer[16] = "";
    // fgets reads at most 15 characters; at end of input or on error the reply is empty, which
    // counts as no.
    const std::string reply = std::fgets(answer, sizeof answer, in) ? answer : "";
    // The forms without a newline accept an answer that ends input without a line feed.
    if (reply != "y\n" && reply != "yes\n" && reply != "y" && reply != "yes") {
      Write(out, "Nothing changed.\n");
      return 1;
    }
  }
  // The report uses the count ApplyRevert returns rather than steps.size().
  const size_t changed = ApplyRevert(store, steps, origin);
  Write(out, "Reverted " + Plural(changed, "day", "days") + ".\n");
  return 0;
}

int PruneHistory(CalendarStore& store, long long before, std::FILE* out) {
  const size_t removed = store.PruneVersions(before);
  Write(out, "Removed " + Plural(removed, "version", "versions") + " changed before " + FormatLocalTime(before) + ".\n");
  return 0;
}

}  // namespace calendar
