/*
 * Implements the backend-independent parts of the calendar store over the primitives each backend
 * provides. It reads a month through ListDays and writes rows or versions from a pull function
 * that yields items until nullopt. Batched readers page through ListRowsAfter and ListVersions
 * kBatchRows at a time. It also holds helpers for backends: converting result rows, building a
 * filtered version query, planning a save's history change, and the save size cap with its no-room
 * failure. Each bulk write begins a RowWrite or VersionWrite, checks every item, and commits only
 * at the end, so any throw leaves the transaction uncommitted.
 */
#include "store/store.h"

#include <algorithm>
#include <limits>

#include "base/failure.h"
#include "base/calendar_date.h"
#include "store/keys.h"

namespace calendar {

// The range runs from day 1 to DaysInMonth: for February 2024 the keys are days 01 to 29, so the
// keys for day 00 and day 32 fall outside it.
std::vector<DayRow> CalendarStore::ListMonth(CalendarMonth month) {
  return ListDays(DayKey{month.year, month.month, 1}.ToBytes(),
                  DayKey{month.year, month.month, DaysInMonth(month)}.ToBytes());
}

ChangeMark CalendarStore::ReadChangeMark() {
  // ListVersions lists newest first, so a limit of 1 gives the newest version; origin and serial
  // keep their defaults here.
  const std::vector<Version> newest = ListVersions({.limit = 1});
  ChangeMark mark;
  if (!newest.empty()) mark.latest = newest.front().changed_by.time;
  return mark;
}

size_t CalendarStore::WriteRows(const std::vector<DayRow>& rows, WriteRule rule) {
  // The iterator is captured by reference; this works because the lambda is only called inside
  // WriteRowsFrom, while rows is still alive.
  auto row = rows.begin();
  return WriteRowsFrom([&]() -> std::optional<DayRow> { return row == rows.end() ? std::nullopt : std::optional(*row++); },
                       rule);
}

size_t CalendarStore::WriteRowsFrom(const std::function<std::optional<DayRow>()>& next, WriteRule rule) {
  std::unique_ptr<RowWrite> write = BeginRowWrite(rule);
  // Throwing here destroys write before Commit, so its transaction is rolled back.
  if (rule == WriteRule::kIntoEmpty && write->HoldsRows()) {
    ThrowInternal(RowsSubject() + " already holds entries", kFailureRowsRefused);
  }
  // The removal is in the same transaction, so a later throw brings the old rows back.
  if (rule == WriteRule::kReplaceAll) write->RemoveRows();
  DayKeySet seen;
  size_t written = 0;
  while (std::optional<DayRow> row = next()) {
    if (!IsDayKey(row->date)) {
      ThrowInternal("Rows to write: \"" + row->date + "\" is not a day key", kFailureRowsRefused);
    }
    // Insert returns false for a key already seen; the second row for that day throws, and nothing
    // is committed.
    if (!seen.Insert(row->date)) {
      ThrowInternal("Rows to write: day " + row->date + " comes twice", kFailureRowsRefused);
    }
    // Write returns the rows it changed, so a day passed over under kKeepExisting adds 0.
    written += write->Write(*row);
  }
  // This is reached only after next returns nullopt; a throw from next, a bad key or a repeated
  // day skips Commit.
  write->Commit();
  return written;
}

std::optional<Version> CalendarStore::ReadVersion(long long id) {
  std::vector<Version> versions = ListVersions({.id = id});
  if (versions.empty()) return std::nullopt;
  return versions.front();
}

size_t CalendarStore::AddVersions(const std::vector<Version>& versions) {
  // Oldest first, so that ids keep the order of the changes.
  auto version = versions.rbegin();
  return AddVersionsFrom(
      [&]() -> std::optional<Version> { return version == versions.rend() ? std::nullopt : std::optional(*version++); });
}

size_t CalendarStore::AddVersionsFrom(const std::function<std::optional<Version>()>& next) {
  // The first version is pulled before any transaction begins, so an empty source opens none.
  std::optional<Version> version = next();
  if (!version) return 0;
  std::unique_ptr<VersionWrite> write = BeginVersionWrite();
  size_t added = 0;
  for (; version; version = next()) added += write->AddUnlessHeld(*version);
  write->Commit();
  return added;
}

namespace {

// One item per call, and nullopt after the last, of the batches read gives:
// read is given the last item of the previous batch (nullptr for the first),
// and a batch shorter than kBatchRows is the last.
template <typename Item>
std::function<std::optional<Item>()> Batches(std::function<std::vector<Item>(const Item* last)> read) {
  struct State {
    std::vector<Item> batch;
    size_t next = 0;
    bool done = false;
  };
  // The state is shared, so every copy of the returned function advances one position.
  auto state = std::make_shared<State>();
  return [state, read = std::move(read)]() -> std::optional<Item> {
    if (state->next == state->batch.size()) {
      if (state->done) return std::nullopt;
      // The pointer to the previous batch's last item stays valid while read runs; the new batch
      // replaces it only afterwards.
      state->batch = read(state->batch.empty() ? nullptr : &state->batch.back());
      state->next = 0;
      state->done = state->batch.size() < CalendarStore::kBatchRows;
      if (state->batch.empty()) return std::nullopt;
    }
    return state->batch[state->next++];
  };
}

}  // namespace

std::function<std::optional<DayRow>()> CalendarStore::RowReader() {
  return Batches<DayRow>([this](const DayRow* last) {
    return ListRowsAfter(last ? std::optional(last->date) : std::nullopt, kBatchRows);
  });
}

std::function<std::optional<Version>()> CalendarStore::VersionReader(VersionFilter filter) {
  // Each ListVersions call returns one batch; any limit the caller set is overwritten.
  filter.limit = kBatchRows;
  return Batches<Version>([this, filter](const Version* last) mutable {
    // Newest-first listing moves `before` down to the last item; oldest-first listing (after set)
    // moves `after` up. The id breaks ties between equal times.
    if (last) (filter.after ? filter.after : filter.before) = VersionPosition{last->changed_by.time, last->id};
    return ListVersions(filter);
  });
}

void CalendarStore::ForEachRow(const std::function<void(const DayRow&)>& each) {
  const std::function<std::optional<DayRow>()> next = RowReader();
  while (const std::optional<DayRow> row = next()) each(*row);
}

namespace {

// A Null column reads as empty text.
Text TextOf(const std::optional<std::string_view>& utf8) { return FromUtf8(utf8.value_or(std::string_view())); }

// bytes as UTF-8: as they are, or with each byte that is not UTF-8 as U+FFFD.
std::string Utf8Of(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t start = i;
    // NextUtf8 steps over one byte, as U+FFFD, only where the bytes are not UTF-8.
    if (NextUtf8(bytes, i) == U'\uFFFD' && i - start == 1) return ToUtf8(FromUtf8(bytes));
  }
  return std::string(bytes);
}

long long NumberOf(const std::optional<std::string_view>& digits) {
  // A Null column reads as 0.
  return digits ? std::stoll(std::string(*digits)) : 0;
}

}  // namespace

DayRow DayRowOf(const ResultColumn& column) {
  // A Null key becomes ""; a Null caldata stays nullopt, which is not the same as "".
  DayRow row{Utf8Of(column(0).value_or(std::string_view())), std::nullopt};
  if (std::optional<std::string_view> caldata = column(1)) row.caldata = Utf8Of(*caldata);
  return row;
}

Version VersionOf(const ResultColumn& column) {
  Version version;
  version.id = NumberOf(column(0));
  version.date = TextOf(column(1));
  if (std::optional<std::string_view> caldata = column(2)) version.caldata = FromUtf8(*caldata);
  version.changed_by = {NumberOf(column(3)), TextOf(column(4)), TextOf(column(5))};
  return version;
}

void CalendarStore::RunFlagged(bool& flag, const std::function<void()>& work) {
  // Stack unwinding runs the destructor, so the flag is cleared even when work throws.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{flag};
  flag = true;
  work();
}

VersionQuery VersionQueryOf(const VersionFilter& filter, std::string_view select,
                            const std::function<std::string(int, bool)>& placeholder) {
  VersionQuery query;
  std::string where;
  // Adds condition, each "?" in it taking the next of values.
  auto add = [&](std::string_view condition, std::initializer_list<std::string> values, bool number) {
    where += where.empty() ? " WHERE " : " AND ";
    // Each '?' consumes one value, so the count of '?' in a condition must equal the number of its
    // values.
    auto value = values.begin();
    for (char c : condition) {
      if (c != '?') {
        where += c;
        continue;
      }
      query.values.push_back(*value++);
      query.numbers.push_back(number);
      where += placeholder(static_cast<int>(query.values.size()), number);
    }
  };
  if (filter.id) add("id = ?", {std::to_string(*filter.id)}, true);
  if (filter.date) add("\"Date\" = ?", {ToUtf8(*filter.date)}, false);
  if (filter.address) add("address = ?", {ToUtf8(*filter.address)}, false);
  if (filter.user) add("\"user\" = ?", {ToUtf8(*filter.user)}, false);
  if (filter.since) add("changed_at >= ?", {std::to_string(*filter.since)}, true);
  if (filter.before) {
    const std::string time = std::to_string(filter.before->time);
    // Takes earlier times, or the same time with a smaller id. For before {100, 7}: (100, 6) and
    // (99, 9) match; (100, 8) does not.
    add("changed_at <= ? AND (changed_at < ? OR id < ?)", {time, time, std::to_string(filter.before->id)}, true);
  }
  if (filter.after) {
    const std::string time = std::to_string(filter.after->time);
    add("changed_at >= ? AND (changed_at > ? OR id > ?)", {time, time, std::to_string(filter.after->id)}, true);
  }
  query.sql = std::string(select) + where;
  // A version by id is one row at most: an order would only cost a sort.
  if (!filter.id) query.sql += filter.after ? " ORDER BY changed_at, id" : " ORDER BY changed_at DESC, id DESC";
  if (filter.limit) query.sql += " LIMIT " + std::to_string(*filter.limit);
  return query;
}

HistoryChange PlanHistoryChange(const std::optional<LatestVersion>& latest, const ChangeOrigin& origin,
                                long long merge_seconds) {
  if (!latest) return {HistoryChange::Kind::kAdd, origin.time};
  const long long latest_time = latest->changed_by.time;
  // The time is never before the latest version: origin 90 and latest 100 give 100.
  const long long time = std::max(origin.time, latest_time);
  // With merge 60 and latest 100, a change by the same address and user at 150 joins; one at 170
  // does not.
  const bool joins = merge_seconds > 0 && latest->changed_by.address == origin.address &&
                     latest->changed_by.user == origin.user && origin.time - latest_time <= merge_seconds;
  if (!joins) return {HistoryChange::Kind::kAdd, time};
  // If the latest version already holds the text being saved, the burst undid itself and its
  // version is removed; otherwise the version is redated.
  return {latest->holds_new_text ? HistoryChange::Kind::kRemove : HistoryChange::Kind::kRedate, time};
}

long long SaveCapBytes(const SaveRules& rules, size_t new_bytes, size_t replaced_bytes) {
  const long long cap = rules.max_store_bytes;
  // With no cap, or for a save that lengthens its entry, the cap is returned unchanged.
  if (cap <= 0 || new_bytes > replaced_bytes) return cap;
  constexpr long long kLeastReserve = 1 << 20;
  // A 128 MiB cap gets a 2 MiB reserve; for a 10 MiB cap, cap/64 is 160 KiB, so the 1 MiB floor
  // applies.
  const long long reserve = std::max(cap / 64, kLeastReserve);
  // If adding the reserve would overflow long long, the cap is returned alone.
  return cap > std::numeric_limits<long long>::max() - reserve ? cap : cap + reserve;
}

Failure NoRoomFailure(const std::string& subject, const SaveRules& rules, std::string_view why) {
  std::string description = subject + " has no room for the save";
  // The limit is named only when a cap is set.
  if (rules.max_store_bytes > 0) {
    description += " (size limit " + std::to_string(rules.max_store_bytes) + " bytes, CALENDAR_MAX_STORE_BYTES)";
  }
  return Failure(Failure::Cause::kNoRoom, description + ": " + std::string(why) + "; nothing was saved",
                 kFailureNoRoom);
}

}  // namespace calendar
