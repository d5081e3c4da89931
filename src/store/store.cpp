#include "store/store.h"

#include <algorithm>

#include "gateway/failure.h"
#include "store/keys.h"

std::vector<DayRow> CalendarStore::ListMonth(CalendarMonth month) {
  return ListDays(DayKeyOf(month, 1), DayKeyOf(month, DaysInMonth(month)));
}

size_t CalendarStore::WriteRows(const std::vector<DayRow>& rows, WriteRule rule) {
  auto row = rows.begin();
  return WriteRowsFrom([&]() -> std::optional<DayRow> { return row == rows.end() ? std::nullopt : std::optional(*row++); },
                       rule);
}

void CheckRowToWrite(const DayRow& row, std::set<Text>& seen) {
  if (!IsDayKey(row.date)) {
    ThrowInternal("Rows to write: \"" + ToUtf8(row.date) + "\" is not a day key", kFailureRowsRefused);
  }
  if (!seen.insert(row.date).second) {
    ThrowInternal("Rows to write: day " + ToUtf8(row.date) + " comes twice", kFailureRowsRefused);
  }
}

HistoryChange PlanHistoryChange(const std::optional<LatestVersion>& latest, const ChangeOrigin& origin,
                                long long merge_seconds) {
  if (!latest) return {HistoryChange::Kind::kAdd, origin.time};
  const long long latest_time = latest->changed_by.time;
  const long long time = std::max(origin.time, latest_time);
  const bool joins = merge_seconds > 0 && latest->changed_by.address == origin.address &&
                     latest->changed_by.user == origin.user && origin.time - latest_time <= merge_seconds;
  if (!joins) return {HistoryChange::Kind::kAdd, time};
  return {latest->holds_new_text ? HistoryChange::Kind::kRemove : HistoryChange::Kind::kRedate, time};
}

Failure NoRoomFailure(const std::string& subject, const SaveRules& rules, std::string_view why, long number) {
  std::string description = subject + " has no room for the save";
  if (rules.max_store_bytes > 0) {
    description += " (size limit " + std::to_string(rules.max_store_bytes) + " bytes, CALENDAR_MAX_STORE_BYTES)";
  }
  return Failure(Failure::Cause::kInsufficientStorage, description + ": " + std::string(why) + "; nothing was saved",
                 number);
}
