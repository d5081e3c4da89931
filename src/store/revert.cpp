#include "store/revert.h"

#include <map>

#include "base/failure.h"

namespace calendar {

namespace {

// The step putting version back, unless its day already holds that text.
std::optional<RevertStep> StepTo(CalendarStore& store, const Version& version) {
  RevertStep step{version.date, store.ReadDay(version.date), version.caldata, version.id};
  // The board shows Null, "" and no row alike; saving "" leaves any of them.
  if (step.current == step.restored.value_or(Text())) return std::nullopt;
  return step;
}

}  // namespace

std::optional<RevertStep> PlanDayRevert(CalendarStore& store, TextView day_key, std::optional<long long> version_id) {
  std::optional<Version> version;
  if (version_id) {
    version = store.ReadVersion(*version_id);
    if (version && version->date != day_key) version.reset();
  } else {
    std::vector<Version> versions = store.ListVersions({.date = Text(day_key)});
    if (!versions.empty()) version = versions.front();
  }
  if (!version) {
    ThrowInternal("Day " + ToUtf8(day_key) + " has " +
                      (version_id ? "no version " + std::to_string(*version_id) : std::string("no earlier version")),
                  kFailureNoSuchVersion);
  }
  return StepTo(store, *version);
}

std::vector<RevertStep> PlanRevertSince(CalendarStore& store, long long since, const std::optional<Text>& address) {
  return PlanRevertSince(store, since, [&](const Text& from) { return !address || from == *address; });
}

std::vector<RevertStep> PlanRevertSince(CalendarStore& store, long long since,
                                        const std::function<bool(const Text& address)>& from) {
  return PlanRevertSinceBy(store, since, [&](const ChangeOrigin& origin) { return from(origin.address); });
}

std::vector<RevertStep> PlanRevertSinceBy(CalendarStore& store, long long since,
                                          const std::function<bool(const ChangeOrigin& origin)>& by) {
  // Every day's changes since then, newest first.
  std::map<Text, std::vector<Version>> days;
  for (Version& version : store.ListVersions({.since = since})) days[version.date].push_back(std::move(version));
  std::vector<RevertStep> steps;
  for (const auto& [date, versions] : days) {
    // The run of the day's latest changes that are to be undone: the oldest
    // of them holds the text from before the run.
    const Version* oldest_undone = nullptr;
    for (const Version& version : versions) {
      if (!by(version.changed_by)) break;
      oldest_undone = &version;
    }
    if (!oldest_undone) continue;
    if (std::optional<RevertStep> step = StepTo(store, *oldest_undone)) steps.push_back(std::move(*step));
  }
  return steps;
}

size_t ApplyRevert(CalendarStore& store, const std::vector<RevertStep>& steps, const ChangeOrigin& origin) {
  size_t changed = 0;
  if (steps.empty()) return 0;
  store.InOneTransaction([&] {
    for (const RevertStep& step : steps) {
      if (store.SaveDay(step.date, step.restored.value_or(Text()), origin)) ++changed;
    }
  });
  return changed;
}

}  // namespace calendar
