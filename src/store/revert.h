// Putting earlier texts of entries back. A revert is a save like any other:
// it records the text it replaces, so a revert can itself be reverted.
// Planning reads only; applying saves day by day.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "store/store.h"

namespace calendar {

// One day's part of a revert.
struct RevertStep {
  Text date;
  Text current;                  // the entry now, as ReadDay gives it
  std::optional<Text> restored;  // the text put back; empty puts Null back
  long long version_id = 0;      // the version whose text is put back
};

// The step that puts back the text of version_id, a version of day_key, or
// of the day's newest version when version_id is empty. Throws an internal
// Failure numbered kFailureNoSuchVersion when the day has no such version.
// Empty when the entry already holds that text.
std::optional<RevertStep> PlanDayRevert(CalendarStore& store, TextView day_key, std::optional<long long> version_id);

// The steps, in key order, that undo every change made at since or later
// (only those from address, when given). A day whose latest changes came
// from address gets back the text it had before them; a day changed by
// anyone else after them keeps its entry. Days already as planned are left out.
std::vector<RevertStep> PlanRevertSince(CalendarStore& store, long long since, const std::optional<Text>& address);
// The same, for the changes from every address from matches.
std::vector<RevertStep> PlanRevertSince(CalendarStore& store, long long since,
                                        const std::function<bool(const Text& address)>& from);
// The same, for the changes whose origin (address and login) by matches.
std::vector<RevertStep> PlanRevertSinceBy(CalendarStore& store, long long since,
                                          const std::function<bool(const ChangeOrigin& origin)>& by);

// Saves each step's text as a change by origin, all in one transaction;
// returns how many entries changed.
size_t ApplyRevert(CalendarStore& store, const std::vector<RevertStep>& steps, const ChangeOrigin& origin);

}  // namespace calendar
