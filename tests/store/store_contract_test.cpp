// The store's contract, run against every backend the build has. A backend
// joins by adding its factory to kBackends.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "store/revert.h"
#include "store/sqlite_handle.h"
#include "store/sqlite_store.h"
#include "support/test_text.h"
#ifdef CALENDAR_HAS_POSTGRESQL
#include "postgresql/pg_test_server.h"
#include "store/pg_store.h"
#endif

using namespace calendar;

namespace {

using namespace std::string_literals;

struct Backend {
  const char* name;
  // A new, empty store of its own on each call (a second call, for another
  // scratch_dir, must not share the first one's rows or versions), its saves
  // following rules; its files (if any) live under scratch_dir.
  std::function<std::unique_ptr<CalendarStore>(const std::string& scratch_dir, const SaveRules& rules)> open;
  // Whether text may hold U+0000; where it may not, a write of it is refused.
  bool holds_nul;
};

void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

const Backend kBackends[] = {
    {"Sqlite",
     [](const std::string& dir, const SaveRules& rules) {
       return OpenSqliteStore(dir + "/calendar.mdb", "calendar.mdb", rules);
     },
     true},
#ifdef CALENDAR_HAS_POSTGRESQL
    {"Postgres",
     [](const std::string&, const SaveRules& rules) {
       return OpenPostgresStore(NewScratchSchema(), "store_tests", rules);
     },
     false},
#endif
};

const ChangeOrigin kVisitor{1000, T("192.0.2.1"), T("")};
const ChangeOrigin kAdmin{2000, T(""), T("calendar-admin")};

DayRow Row(const char* date, std::optional<std::string_view> caldata) {
  return DayRow{date, caldata ? std::optional<std::string>(*caldata) : std::nullopt};
}

// Rows as "date=text" lines, "date=<Null>" for Null, so failures read well.
std::string Show(const std::vector<DayRow>& rows) {
  std::string out;
  for (const DayRow& row : rows) out += row.date + "=" + (row.caldata ? *row.caldata : "<Null>") + "\n";
  return out;
}

// Versions as "date=text @time address/user" lines, newest first.
std::string Show(const std::vector<Version>& versions) {
  std::string out;
  for (const Version& v : versions) {
    out += ToUtf8(v.date) + "=" + (v.caldata ? ToUtf8(*v.caldata) : "<Null>") + " @" +
           std::to_string(v.changed_by.time) + " " + ToUtf8(v.changed_by.address) + "/" + ToUtf8(v.changed_by.user) +
           "\n";
  }
  return out;
}

class StoreContract : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "calendar-store-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    store_ = GetParam().open(dir_, {});
  }
  void TearDown() override {
    store_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  CalendarStore& store() { return *store_; }

  // Another new, empty store of the same backend, its saves following rules.
  std::unique_ptr<CalendarStore> OpenAnother(const SaveRules& rules = {}) {
    const std::string another = dir_ + "/another" + std::to_string(++others_);
    std::filesystem::create_directory(another);
    return GetParam().open(another, rules);
  }

 private:
  std::string dir_;
  int others_ = 0;
  std::unique_ptr<CalendarStore> store_;
};

// Null and "" are different entries; text comes back exactly, CR LF and
// characters outside the BMP included. ReadDay cannot tell Null, "" and no row apart.
TEST_P(StoreContract, TextComesBackExactlyAndNullIsNotEmpty) {
  const std::string exact = "line\r\nend \xF0\x9F\x98\x80 ～①㈱ ｶﾞ 漢字ひらがなカタカナ\x7F"s;
  const std::vector<DayRow> rows = {Row("19980720.dat", exact), Row("19980721.dat", std::nullopt),
                                    Row("19980722.dat", "")};
  EXPECT_EQ(store().WriteRows(rows, WriteRule::kIntoEmpty), 3u);
  EXPECT_EQ(Show(store().AllRows()), Show(rows));
  EXPECT_EQ(store().ReadDay(T("19980720.dat")), T(exact));
  for (const char* day : {"19980721.dat", "19980722.dat", "19980723.dat"}) EXPECT_EQ(store().ReadDay(T(day)), T(""));

  store().SaveDay(T("19980723.dat"), T(exact), kVisitor);
  EXPECT_EQ(store().ReadDay(T("19980723.dat")), T(exact));
}

// U+0000 comes back exactly where the backend holds it; elsewhere a save of
// it fails as a value the store cannot hold, and a write of it fails whole,
// storing nothing.
TEST_P(StoreContract, NulIsKeptOrRefused) {
  const std::string nul = "nul\0end"s;
  store().WriteRows({Row("19980719.dat", "before")}, WriteRule::kIntoEmpty);
  if (GetParam().holds_nul) {
    store().SaveDay(T("19980720.dat"), T(nul), kVisitor);
    EXPECT_EQ(store().ReadDay(T("19980720.dat")), T(nul));
    return;
  }
  Failure refused = CaughtFailure([&] { store().SaveDay(T("19980720.dat"), T(nul), kVisitor); });
  EXPECT_EQ(refused.cause(), Failure::Cause::kUnstorable);
  EXPECT_NE(std::string(refused.what()).find("U+0000"), std::string::npos) << refused.what();
  store().SaveDay(T("19980719.dat"), T("kept"), kVisitor);
  CaughtFailure([&] { store().SaveDay(T("19980719.dat"), T(nul), kVisitor); });
  CaughtFailure([&] { store().WriteRows({Row("19980721.dat", "x"), Row("19980722.dat", nul)}, WriteRule::kPreferWritten); });
  EXPECT_EQ(Show(store().AllRows()), "19980719.dat=kept\n");
  EXPECT_EQ(Show(store().ListVersions({})), "19980719.dat=before @1000 192.0.2.1/\n");
}

TEST_P(StoreContract, RowsComeInKeyOrder) {
  store().WriteRows({Row("20000101.dat", "c"), Row("19981231.dat", "b"), Row("00010101.dat", "a"),
                     Row("99991231.dat", "d")},
                    WriteRule::kIntoEmpty);
  store().SaveDay(T("19990615.dat"), T("saved"), kVisitor);
  EXPECT_EQ(Show(store().AllRows()),
            "00010101.dat=a\n19981231.dat=b\n19990615.dat=saved\n20000101.dat=c\n99991231.dat=d\n");
  EXPECT_EQ(Show(store().ListDays("19981231.dat", "20000101.dat")),
            "19981231.dat=b\n19990615.dat=saved\n20000101.dat=c\n");
}

// A save keeps one row per day: no row and empty text stores nothing, text
// adds or replaces, empty text makes an existing row Null and keeps it.
TEST_P(StoreContract, SaveRules) {
  struct Step {
    const char* text;
    const char* rows;
  } steps[] = {
      {"", ""},
      {"first", "19980131.dat=first\n"},
      {"second", "19980131.dat=second\n"},
      {"", "19980131.dat=<Null>\n"},
      {"", "19980131.dat=<Null>\n"},
      {"third", "19980131.dat=third\n"},
  };
  for (const Step& s : steps) {
    store().SaveDay(T("19980131.dat"), T(s.text), kVisitor);
    EXPECT_EQ(Show(store().AllRows()), s.rows) << s.text;
  }
}

// The batched reads give every row once, in key order, across their batches.
TEST_P(StoreContract, RowsReadInBatches) {
  std::vector<DayRow> rows;
  for (int day = 0; day < static_cast<int>(CalendarStore::kBatchRows) * 2 + 1; ++day) {
    const std::string key = DayKey{1900 + day / 365, 1 + day % 365 / 31, 1 + day % 31}.ToBytes();
    rows.push_back(day % 7 == 0 ? Row(key.c_str(), std::nullopt) : Row(key.c_str(), key));
  }
  std::sort(rows.begin(), rows.end(), [](const DayRow& a, const DayRow& b) { return a.date < b.date; });
  rows.erase(std::unique(rows.begin(), rows.end(), [](const DayRow& a, const DayRow& b) { return a.date == b.date; }),
             rows.end());
  store().WriteRows(rows, WriteRule::kIntoEmpty);
  EXPECT_EQ(store().ListRowsAfter(std::nullopt, 2), std::vector<DayRow>(rows.begin(), rows.begin() + 2));
  EXPECT_EQ(store().ListRowsAfter(rows[0].date, 1), std::vector<DayRow>{rows[1]});
  std::vector<DayRow> read;
  store().ForEachRow([&](const DayRow& row) { read.push_back(row); });
  EXPECT_EQ(read.size(), rows.size());
  EXPECT_EQ(read, rows);
}

// A month lists its days 01 to its last, and nothing under other keys with
// its digits.
TEST_P(StoreContract, MonthListsOnlyItsDays) {
  std::vector<DayRow> rows;
  for (const char* key : {"19980131.dat", "19980200.dat", "19980201.dat", "19980228.dat", "19980229.dat",
                          "19980231.dat", "19980232.dat", "19980299.dat", "19980301.dat", "20000229.dat",
                          "20000230.dat"}) {
    rows.push_back(Row(key, key));
  }
  store().WriteRows(rows, WriteRule::kIntoEmpty);
  EXPECT_EQ(Show(store().ListMonth({1998, 2})), "19980201.dat=19980201.dat\n19980228.dat=19980228.dat\n");
  EXPECT_EQ(Show(store().ListMonth({2000, 2})), "20000229.dat=20000229.dat\n");
  EXPECT_EQ(Show(store().ListMonth({1998, 1})), "19980131.dat=19980131.dat\n");
  EXPECT_EQ(Show(store().ListMonth({1998, 4})), "");
}

// The month as the store holds it: the keys' and entries' UTF-8 bytes, Null
// apart from "", and a save seen by the next read.
TEST_P(StoreContract, StoredMonthIsTheStoredBytes) {
  store().WriteRows({Row("19980701.dat", "\xE4\xB8\x80\r\n\xEF\xBD\xB1"), Row("19980702.dat", std::nullopt),
                     Row("19980703.dat", ""), Row("19980801.dat", "next")},
                    WriteRule::kIntoEmpty);
  std::vector<DayRow> expected = {
      {"19980701.dat", "\xE4\xB8\x80\r\n\xEF\xBD\xB1"}, {"19980702.dat", std::nullopt}, {"19980703.dat", ""}};
  EXPECT_EQ(store().ListMonth({1998, 7}), expected);
  store().SaveDay(T("19980702.dat"), T("saved"), kVisitor);
  expected[1].caldata = "saved";
  EXPECT_EQ(store().ListMonth({1998, 7}), expected);
}

// What each rule makes of a store holding A and B (Null) when B and C are written.
TEST_P(StoreContract, WriteRules) {
  struct Case {
    WriteRule rule;
    size_t written;
    const char* rows;
  } cases[] = {
      {WriteRule::kReplaceAll, 2, "19980702.dat=new b\n19980703.dat=<Null>\n"},
      {WriteRule::kKeepExisting, 1, "19980701.dat=old a\n19980702.dat=<Null>\n19980703.dat=<Null>\n"},
      {WriteRule::kPreferWritten, 2, "19980701.dat=old a\n19980702.dat=new b\n19980703.dat=<Null>\n"},
  };
  const std::vector<DayRow> existing = {Row("19980701.dat", "old a"), Row("19980702.dat", std::nullopt)};
  const std::vector<DayRow> given = {Row("19980702.dat", "new b"), Row("19980703.dat", std::nullopt)};
  for (const Case& c : cases) {
    store().WriteRows(existing, WriteRule::kReplaceAll);
    EXPECT_EQ(store().WriteRows(given, c.rule), c.written) << c.rows;
    EXPECT_EQ(Show(store().AllRows()), c.rows);
  }
}

// A write that fails at any point, before or after rows went in, leaves the
// store as it was; the store stays usable.
TEST_P(StoreContract, AFailedWriteLeavesNothing) {
  const std::vector<DayRow> existing = {Row("19980701.dat", "old a"), Row("19980702.dat", std::nullopt)};
  store().WriteRows(existing, WriteRule::kIntoEmpty);
  const std::string before = Show(store().AllRows());

  struct Case {
    const char* name;
    WriteRule rule;
    std::vector<DayRow> rows;
    bool throw_after_rows;
  } cases[] = {
      {"into a store that holds rows", WriteRule::kIntoEmpty, {Row("19980801.dat", "x")}, false},
      {"a day twice", WriteRule::kReplaceAll, {Row("19980801.dat", "x"), Row("19980801.dat", "y")}, false},
      {"not a day key", WriteRule::kPreferWritten, {Row("19980702.dat", "x"), Row("1998070.dat", "y")}, false},
      {"the source throws", WriteRule::kReplaceAll, {Row("19980801.dat", "x"), Row("19980802.dat", "y")}, true},
      {"the source throws", WriteRule::kPreferWritten, {Row("19980701.dat", "x")}, true},
  };
  for (const Case& c : cases) {
    size_t given = 0;
    auto next = [&]() -> std::optional<DayRow> {
      if (given < c.rows.size()) return c.rows[given++];
      if (c.throw_after_rows) ThrowInternal("the source failed", 1);
      return std::nullopt;
    };
    CaughtFailure([&] { store().WriteRowsFrom(next, c.rule); });
    EXPECT_EQ(Show(store().AllRows()), before) << c.name;
  }
  store().SaveDay(T("19980703.dat"), T("still writable"), kVisitor);
  EXPECT_EQ(store().ReadDay(T("19980703.dat")), T("still writable"));
}

// Each save that changes an entry records the text it replaced (Null when
// there was none), its time, address and user; a save that changes nothing,
// and a write of rows, record nothing.
TEST_P(StoreContract, SavesRecordTheTextTheyReplace) {
  // U+0000 where the backend holds it (NulIsKeptOrRefused).
  const std::string exact = GetParam().holds_nul ? "nul\0end\r\n\xF0\x9F\x98\x80"s : "end\r\n\xF0\x9F\x98\x80"s;
  struct Step {
    std::string text;
    ChangeOrigin origin;
    bool changed;
  } steps[] = {
      {"", {10, T("192.0.2.1"), T("")}, false},
      {exact, {20, T("192.0.2.1"), T("alice")}, true},
      {exact, {30, T("192.0.2.2"), T("")}, false},
      {"second", {40, T("2001:db8::1"), T("")}, true},
      {"", {50, T("192.0.2.3"), T("bob")}, true},
      {"", {60, T("192.0.2.3"), T("bob")}, false},
      {"third", {70, T(""), T("")}, true},
  };
  for (const Step& s : steps) EXPECT_EQ(store().SaveDay(T("19980131.dat"), T(s.text), s.origin), s.changed) << s.text;
  store().WriteRows({Row("19980131.dat", "written"), Row("19980201.dat", "written")}, WriteRule::kPreferWritten);
  store().WriteRows({Row("19980301.dat", "written")}, WriteRule::kReplaceAll);

  const std::vector<Version> versions = store().ListVersions({});
  EXPECT_EQ(Show(versions), "19980131.dat=<Null> @70 /\n19980131.dat=second @50 192.0.2.3/bob\n19980131.dat=" + exact +
                                " @40 2001:db8::1/\n19980131.dat=<Null> @20 192.0.2.1/alice\n");
  for (size_t i = 1; i < versions.size(); ++i) EXPECT_GT(versions[i - 1].id, versions[i].id);
  for (const Version& v : versions) EXPECT_EQ(store().ReadVersion(v.id), v);
  EXPECT_EQ(store().ReadVersion(versions.front().id + 1), std::nullopt);
}

// A save that waited for the lock, or ran under a clock set back, is dated
// no earlier than the change of that day before it, so the history lists a
// day's changes in the order they were made; other days keep their times.
TEST_P(StoreContract, AChangeIsNeverDatedBeforeTheOneItFollows) {
  store().SaveDay(T("19980131.dat"), T("one"), {500, T("192.0.2.1"), T("")});
  store().SaveDay(T("19980131.dat"), T("two"), {400, T("192.0.2.2"), T("")});
  store().SaveDay(T("19980201.dat"), T("other"), {300, T("192.0.2.3"), T("")});
  EXPECT_EQ(Show(store().ListVersions({})),
            "19980131.dat=one @500 192.0.2.2/\n19980131.dat=<Null> @500 192.0.2.1/\n"
            "19980201.dat=<Null> @300 192.0.2.3/\n");
  std::optional<RevertStep> undo = PlanDayRevert(store(), T("19980131.dat"), std::nullopt);
  ASSERT_TRUE(undo);
  EXPECT_EQ(undo->restored, T("one"));
}

TEST_P(StoreContract, AStoreWithoutSavesHasNoVersions) {
  EXPECT_EQ(Show(store().ListVersions({})), "");
  EXPECT_EQ(store().ReadVersion(1), std::nullopt);
  EXPECT_EQ(store().PruneVersions(1LL << 40), 0u);
  store().WriteRows({Row("19980131.dat", "imported")}, WriteRule::kIntoEmpty);
  EXPECT_EQ(Show(store().ListVersions({})), "");
}

// Changes of three days from three addresses; versions in the same second
// come in the order of their saves.
TEST_P(StoreContract, VersionFilters) {
  struct Save {
    const char* day;
    const char* text;
    long long time;
    const char* address;
  } saves[] = {
      {"19980101.dat", "a1", 100, "192.0.2.1"}, {"19980102.dat", "b1", 100, "192.0.2.2"},
      {"19980101.dat", "a2", 200, "192.0.2.2"}, {"19980103.dat", "c1", 200, "192.0.2.1"},
      {"19980101.dat", "a3", 200, "192.0.2.1"}, {"19980102.dat", "b2", 300, "192.0.2.1"},
  };
  for (const Save& s : saves) store().SaveDay(T(s.day), T(s.text), {s.time, T(s.address), T("")});
  struct Case {
    VersionFilter filter;
    const char* versions;
  } cases[] = {
      {{}, "0102=b1@300 0101=a2@200 0103=<Null>@200 0101=a1@200 0102=<Null>@100 0101=<Null>@100"},
      {{.date = T("19980101.dat")}, "0101=a2@200 0101=a1@200 0101=<Null>@100"},
      {{.since = 200}, "0102=b1@300 0101=a2@200 0103=<Null>@200 0101=a1@200"},
      {{.since = 201}, "0102=b1@300"},
      {{.address = T("192.0.2.2")}, "0101=a1@200 0102=<Null>@100"},
      {{.date = T("19980101.dat"), .since = 150, .address = T("192.0.2.1")}, "0101=a2@200"},
      {{.date = T("19980104.dat")}, ""},
      {{.limit = 2}, "0102=b1@300 0101=a2@200"},
      {{.date = T("19980102.dat"), .limit = 1}, "0102=b1@300"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const Version& v : store().ListVersions(c.filter)) {
      if (!shown.empty()) shown += " ";
      shown += ToUtf8(v.date).substr(4, 4) + "=" + (v.caldata ? ToUtf8(*v.caldata) : "<Null>") + "@" +
               std::to_string(v.changed_by.time);
    }
    EXPECT_EQ(shown, c.versions);
  }
}

std::vector<DatedRow> DatedEntries(CalendarStore& store, const char* first, const char* last) {
  std::vector<DatedRow> rows;
  store.ReadDatedEntries(T(first), T(last), [&](const DatedRow& row) { rows.push_back(row); });
  return rows;
}

// The feed's read: entries in the range, never Null or "", each dated by its
// day's latest change, undated where the history has none for it.
TEST_P(StoreContract, DatedEntriesInARange) {
  EXPECT_TRUE(DatedEntries(store(), "19980101.dat", "99991231.dat").empty());
  store().WriteRows({Row("19971231.dat", "before"), Row("19980101.dat", "imported"), Row("19980102.dat", "")},
                    WriteRule::kIntoEmpty);
  EXPECT_EQ(DatedEntries(store(), "19980101.dat", "99991231.dat"),
            (std::vector<DatedRow>{{Row("19980101.dat", "imported"), std::nullopt}}));
  store().SaveDay(T("19980103.dat"), T("c1"), {100, T("192.0.2.1"), T("")});
  store().SaveDay(T("19980103.dat"), T("c2"), {250, T("192.0.2.2"), T("")});
  store().SaveDay(T("19980104.dat"), T("d1"), {200, T("192.0.2.1"), T("")});
  store().SaveDay(T("19980104.dat"), T(""), {300, T("192.0.2.1"), T("")});
  store().SaveDay(T("19980201.dat"), T("outside"), {300, T("192.0.2.1"), T("")});
  EXPECT_EQ(DatedEntries(store(), "19980101.dat", "19980131.dat"),
            (std::vector<DatedRow>{{Row("19980101.dat", "imported"), std::nullopt}, {Row("19980103.dat", "c2"), 250}}));
}

// Versions copied to another store keep everything but their ids; copying
// them again adds nothing.
TEST_P(StoreContract, AddedVersionsKeepTheirOrigin) {
  store().SaveDay(T("19980101.dat"), T("a1"), {100, T("192.0.2.1"), T("alice")});
  store().SaveDay(T("19980101.dat"), T("a2"), {100, T("192.0.2.2"), T("")});
  store().SaveDay(T("19980101.dat"), T(""), {200, T("192.0.2.2"), T("")});
  const std::vector<Version> versions = store().ListVersions({});
  std::unique_ptr<CalendarStore> another = OpenAnother();
  EXPECT_EQ(another->AddVersions(versions), 3u);
  EXPECT_EQ(another->AddVersions(versions), 0u);
  EXPECT_EQ(store().AddVersions(versions), 0u);
  EXPECT_EQ(Show(another->ListVersions({})), Show(versions));
  EXPECT_EQ(Show(another->AllRows()), "");
}

TEST_P(StoreContract, PruneRemovesOnlyOlderVersions) {
  for (long long time : {100, 200, 300}) store().SaveDay(T("19980101.dat"), T(std::to_string(time)), {time, T(""), T("")});
  EXPECT_EQ(store().PruneVersions(200), 1u);
  EXPECT_EQ(Show(store().ListVersions({})), "19980101.dat=200 @300 /\n19980101.dat=100 @200 /\n");
  EXPECT_EQ(store().PruneVersions(200), 0u);
  EXPECT_EQ(store().PruneVersions(301), 2u);
  EXPECT_EQ(Show(store().ListVersions({})), "");
  EXPECT_EQ(store().ReadDay(T("19980101.dat")), T("300"));
  store().SaveDay(T("19980101.dat"), T("after"), {400, T(""), T("")});
  EXPECT_EQ(Show(store().ListVersions({})), "19980101.dat=300 @400 /\n");
}

// A revert puts a version's text back as a change of its own, so it can be
// reverted in turn.
TEST_P(StoreContract, RevertOneDay) {
  for (const char* text : {"a", "b", "c"}) store().SaveDay(T("19980101.dat"), T(text), kVisitor);
  store().SaveDay(T("19980102.dat"), T("other day"), kVisitor);
  auto revert = [&](std::optional<long long> id) {
    std::optional<RevertStep> step = PlanDayRevert(store(), T("19980101.dat"), id);
    if (step) ApplyRevert(store(), {*step}, kAdmin);
    return ToUtf8(store().ReadDay(T("19980101.dat")));
  };
  auto version_holding = [&](const char* text) {
    for (const Version& v : store().ListVersions({.date = T("19980101.dat")})) {
      if (v.caldata == T(text)) return v.id;
    }
    return 0LL;
  };
  EXPECT_EQ(revert(std::nullopt), "b");
  EXPECT_EQ(store().ListVersions({}).front().caldata, T("c"));
  EXPECT_EQ(store().ListVersions({}).front().changed_by, kAdmin);
  EXPECT_EQ(revert(std::nullopt), "c");
  EXPECT_EQ(revert(version_holding("a")), "a");
  EXPECT_EQ(store().ListVersions({}).size(), 7u);
  EXPECT_EQ(PlanDayRevert(store(), T("19980101.dat"), version_holding("a")), std::nullopt);
  EXPECT_EQ(store().ListVersions({}).size(), 7u);

  const long long other_day = store().ListVersions({.date = T("19980102.dat")}).front().id;
  for (const auto& c : {std::pair{"19980101.dat", std::optional(other_day)}, {"19980101.dat", std::optional(999999LL)},
                         {"19980103.dat", std::optional<long long>()}}) {
    EXPECT_EQ(CaughtFailure([&] { PlanDayRevert(store(), T(c.first), c.second); }).number(), kFailureNoSuchVersion)
        << c.first;
  }
}

// Vandalism from one address in a burst among others' changes: undoing its
// changes since a time gives each day the text from before its latest run of
// them, keeps days others changed after it, and keeps its earlier changes.
TEST_P(StoreContract, RevertABurstFromOneAddress) {
  const Text vandal = T("198.51.100.66");
  const ChangeOrigin others{100, T("192.0.2.1"), T("")};
  struct Save {
    const char* day;
    const char* text;
    long long time;
    bool by_vandal;
  } saves[] = {
      {"19980101.dat", "first", 100, false},    {"19980102.dat", "kept", 100, false},
      {"19980103.dat", "third", 100, false},    {"19980105.dat", "early vandal", 150, true},
      {"19980101.dat", "spam 1", 200, true},    {"19980101.dat", "spam 2", 210, true},
      {"19980102.dat", "", 220, true},          {"19980104.dat", "spam 4", 230, true},
      {"19980103.dat", "spam 3", 240, true},    {"19980103.dat", "fixed by hand", 250, false},
      {"19980106.dat", "meanwhile", 260, false},
  };
  for (const Save& s : saves) {
    store().SaveDay(T(s.day), T(s.text), {s.time, s.by_vandal ? vandal : others.address, T("")});
  }
  std::vector<RevertStep> plan = PlanRevertSince(store(), 200, vandal);
  std::string shown;
  for (const RevertStep& step : plan) {
    shown += ToUtf8(step.date) + ": " + ToUtf8(step.current) + " -> " + (step.restored ? ToUtf8(*step.restored) : "<Null>") + "\n";
  }
  EXPECT_EQ(shown, "19980101.dat: spam 2 -> first\n19980102.dat:  -> kept\n19980104.dat: spam 4 -> <Null>\n");
  EXPECT_EQ(ApplyRevert(store(), plan, kAdmin), 3u);
  EXPECT_EQ(Show(store().AllRows()),
            "19980101.dat=first\n19980102.dat=kept\n19980103.dat=fixed by hand\n19980104.dat=<Null>\n"
            "19980105.dat=early vandal\n19980106.dat=meanwhile\n");
  EXPECT_TRUE(PlanRevertSince(store(), 200, vandal).empty());
  EXPECT_EQ(PlanRevertSince(store(), 200, std::nullopt).size(), 2u);  // the others' changes to days 3 and 6

  // Without an address every change since then is undone, the revert's own included.
  ApplyRevert(store(), PlanRevertSince(store(), 200, std::nullopt), kAdmin);
  EXPECT_EQ(Show(store().AllRows()),
            "19980101.dat=first\n19980102.dat=kept\n19980103.dat=third\n19980104.dat=<Null>\n"
            "19980105.dat=early vandal\n19980106.dat=<Null>\n");
}

// Successive changes to a day from one address and user, each within the
// merge window of the one before, keep one version: the text from before the
// first, dated by the last. Undoing the address's changes since the burst
// began then restores the day's text from before it.
TEST_P(StoreContract, ABurstOfChangesKeepsOneVersion) {
  constexpr long long kWindow = 600;
  struct Save {
    const char* text;
    long long time;
    const char* address;
    const char* user = "";
  };
  struct Case {
    const char* name;
    std::vector<Save> saves;
    const char* versions;    // the day's, newest first
    const char* after_undo;  // the entry once 198.51.100.66's changes since 1000 are undone
  } cases[] = {
      {"a burst, each change within the window of the one before",
       {{"before", 100, "192.0.2.1"}, {"spam 1", 1000, "198.51.100.66"}, {"spam 2", 1500, "198.51.100.66"},
        {"spam 3", 2100, "198.51.100.66"}},
       "before @2100 198.51.100.66/|<Null> @100 192.0.2.1/|", "before"},
      {"a gap longer than the window starts a version",
       {{"before", 100, "192.0.2.1"}, {"spam 1", 1000, "198.51.100.66"}, {"spam 2", 1601, "198.51.100.66"}},
       "spam 1 @1601 198.51.100.66/|before @1000 198.51.100.66/|<Null> @100 192.0.2.1/|", "before"},
      {"another address in between ends the burst",
       {{"spam 1", 1000, "198.51.100.66"}, {"fixed", 1010, "192.0.2.1"}, {"spam 2", 1020, "198.51.100.66"}},
       "fixed @1020 198.51.100.66/|spam 1 @1010 192.0.2.1/|<Null> @1000 198.51.100.66/|", "fixed"},
      {"another login from the same address ends the burst",
       {{"one", 1000, "198.51.100.66", "alice"}, {"two", 1010, "198.51.100.66", ""}},
       "one @1010 198.51.100.66/|<Null> @1000 198.51.100.66/alice|", ""},
      {"back to the text before the burst leaves no version",
       {{"before", 100, "192.0.2.1"}, {"spam", 1000, "198.51.100.66"}, {"before", 1010, "198.51.100.66"}},
       "<Null> @100 192.0.2.1/|", "before"},
      {"a day cleared again within its first burst has no history",
       {{"spam", 1000, "198.51.100.66"}, {"", 1010, "198.51.100.66"}}, "", ""},
      {"after a burst that changed nothing, the next change is a version of its own",
       {{"before", 100, "192.0.2.1"}, {"spam", 1000, "198.51.100.66"}, {"before", 1010, "198.51.100.66"},
        {"spam again", 1020, "198.51.100.66"}},
       "before @1020 198.51.100.66/|<Null> @100 192.0.2.1/|", "before"},
      {"a clock set back still joins, dated no earlier",
       {{"before", 100, "192.0.2.1"}, {"spam 1", 1000, "198.51.100.66"}, {"spam 2", 900, "198.51.100.66"}},
       "before @1000 198.51.100.66/|<Null> @100 192.0.2.1/|", "before"},
  };
  const Text day = T("19980101.dat");
  for (const Case& c : cases) {
    std::unique_ptr<CalendarStore> store = OpenAnother({.history_merge_seconds = kWindow});
    for (const Save& s : c.saves) store->SaveDay(day, T(s.text), {s.time, T(s.address), T(s.user)});
    std::string versions;
    for (const Version& v : store->ListVersions({})) {
      versions += (v.caldata ? ToUtf8(*v.caldata) : "<Null>") + " @" + std::to_string(v.changed_by.time) + " " +
                  ToUtf8(v.changed_by.address) + "/" + ToUtf8(v.changed_by.user) + "|";
    }
    EXPECT_EQ(versions, c.versions) << c.name;
    ApplyRevert(*store, PlanRevertSince(*store, 1000, T("198.51.100.66")), kAdmin);
    EXPECT_EQ(ToUtf8(store->ReadDay(day)), c.after_undo) << c.name;
  }
}

// Saves stop at the cap on the store's size: the one that would pass it
// fails as insufficient storage and stores nothing, reads go on, and writes
// of rows by the site owner are not limited.
TEST_P(StoreContract, SavesStopAtTheCap) {
  std::unique_ptr<CalendarStore> capped = OpenAnother({.max_store_bytes = 256 * 1024});
  // Text no compression shrinks much, under the size stored out of line.
  auto text_of = [](int day) {
    std::string text;
    for (int i = 0; text.size() < 1500; ++i) text += std::to_string(day * 7919 + i * 104729) + " ";
    return T(text);
  };
  std::optional<Failure> refused;
  int day = 0;
  while (!refused && day < 2000) {
    char day_key[32];
    std::snprintf(day_key, sizeof day_key, "%04d%02d%02d.dat", 1998 + day / 336, 1 + day / 28 % 12, 1 + day % 28);
    std::vector<DayRow> rows_before = capped->AllRows();
    std::vector<Version> versions_before = capped->ListVersions({});
    try {
      capped->SaveDay(T(day_key), text_of(day), kVisitor);
      ++day;
    } catch (const Failure& failure) {
      refused = failure;
      EXPECT_EQ(Show(capped->AllRows()), Show(rows_before));
      EXPECT_EQ(Show(capped->ListVersions({})), Show(versions_before));
    }
  }
  ASSERT_TRUE(refused) << "no save was refused";
  EXPECT_EQ(refused->cause(), Failure::Cause::kNoRoom) << refused->what();
  EXPECT_NE(std::string(refused->what()).find("262144 bytes"), std::string::npos) << refused->what();
  EXPECT_GT(day, 10) << "the cap refused saves far below it";
  EXPECT_EQ(capped->ReadDay(T("19980101.dat")), text_of(0));
  EXPECT_EQ(capped->AllRows().size(), static_cast<size_t>(day));
  EXPECT_EQ(capped->WriteRows({Row("20000101.dat", std::string(300000, 'x'))}, WriteRule::kPreferWritten), 1u);
  EXPECT_EQ(capped->ReadDay(T("20000101.dat")).size(), 300000u);
}

// The change mark moves with every write of entries or versions and with
// nothing else; it dates itself by the newest version.
TEST_P(StoreContract, TheChangeMarkMovesWithEveryWriteAndOnlyThen) {
  ChangeMark mark = store().ReadChangeMark();
  EXPECT_FALSE(mark.origin.empty());
  EXPECT_EQ(mark.latest, std::nullopt);
  // Each write, and whether it changes anything.
  const std::pair<const char*, std::function<void()>> writes[] = {
      {"a save", [&] { store().SaveDay(T("19980720.dat"), T("a"), kVisitor); }},
      {"a clear", [&] { store().SaveDay(T("19980720.dat"), T(""), kAdmin); }},
      {"rows", [&] { store().WriteRows({Row("19980721.dat", "b")}, WriteRule::kPreferWritten); }},
      {"versions", [&] { store().AddVersions({Version{0, T("19980721.dat"), T("old"), {3000, T(""), T("")}}}); }},
      {"a prune", [&] { store().PruneVersions(1500); }},
      {"a revert", [&] { ApplyRevert(store(), {*PlanDayRevert(store(), T("19980721.dat"), {})}, kAdmin); }},
  };
  for (const auto& [name, write] : writes) {
    write();
    const ChangeMark after = store().ReadChangeMark();
    EXPECT_EQ(after.origin, mark.origin) << name;
    EXPECT_NE(after.serial, mark.serial) << name;
    EXPECT_EQ(after, store().ReadChangeMark()) << name << ": a read changed it";
    mark = after;
  }
  EXPECT_EQ(mark.latest, 3000);
  store().SaveDay(T("19980721.dat"), T("old"), kAdmin);  // the text it has: no change
  EXPECT_EQ(store().ReadChangeMark(), mark);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreContract, testing::ValuesIn(kBackends),
                         [](const testing::TestParamInfo<Backend>& param) { return std::string(param.param.name); });

// A connection kept open (as a persistent responder keeps one) still saves
// after the database was put back from a copy without the history.
TEST(SqliteStore, KeptConnectionSavesAfterTheHistoryWent) {
  std::string dir = (std::filesystem::temp_directory_path() / "calendar-store-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  {
    std::unique_ptr<CalendarStore> kept = OpenSqliteStore(dir + "/calendar.mdb", "calendar.mdb");
    kept->SaveDay(T("19980101.dat"), T("a"), kVisitor);
    SqliteDatabase(dir + "/calendar.mdb", "calendar.mdb").Execute("DROP TABLE CalendarHistory");
    EXPECT_TRUE(kept->SaveDay(T("19980101.dat"), T("b"), kVisitor));
    EXPECT_EQ(Show(kept->ListVersions({})), "19980101.dat=a @1000 192.0.2.1/\n");
  }
  std::filesystem::remove_all(dir);
}

// Bytes that are not UTF-8, which only another program can have written:
// the month page gets them as they are, to show as it can; every other
// read, each bad byte as U+FFFD, so that a copy or an export holds UTF-8.
TEST(SqliteStore, BytesThatAreNotUtf8) {
  std::string dir = (std::filesystem::temp_directory_path() / "calendar-store-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  {
    std::unique_ptr<CalendarStore> store = OpenSqliteStore(dir + "/calendar.mdb", "calendar.mdb");
    store->CreateTables();
    SqliteDatabase(dir + "/calendar.mdb", "calendar.mdb")
        .Execute("INSERT INTO Calendar VALUES ('19980101.dat', CAST(X'41FF42E38182' AS TEXT))");
    EXPECT_EQ(store->ListMonth({1998, 1}), (std::vector<DayRow>{{"19980101.dat", "A\xFF" "B\xE3\x81\x82"}}));
    EXPECT_EQ(store->AllRows(), (std::vector<DayRow>{{"19980101.dat", "A\xEF\xBF\xBD" "B\xE3\x81\x82"}}));
  }
  std::filesystem::remove_all(dir);
}

// The look-ups a connection keeps prepared hold no read open after a use:
// another connection can take the file at once.
TEST(SqliteStore, KeptLookUpsHoldNoReadOpen) {
  std::string dir = (std::filesystem::temp_directory_path() / "calendar-store-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  {
    std::unique_ptr<CalendarStore> kept = OpenSqliteStore(dir + "/calendar.mdb", "calendar.mdb");
    SqliteDatabase other(dir + "/calendar.mdb", "calendar.mdb");
    sqlite3_busy_timeout(other.handle(), 0);
    const std::function<void()> uses[] = {
        [&] { kept->SaveDay(T("19980101.dat"), T("a"), kVisitor); },
        [&] { kept->SaveDay(T("19980101.dat"), T("a"), kVisitor); },
        [&] { kept->ReadDay(T("19980101.dat")); },
        [&] { kept->ListMonth({1998, 1}); },
    };
    for (size_t i = 0; i < std::size(uses); ++i) {
      uses[i]();
      EXPECT_NO_THROW({
        other.Execute("BEGIN EXCLUSIVE");
        other.Execute("ROLLBACK");
      }) << "use " << i;
    }
  }
  std::filesystem::remove_all(dir);
}

// A store of an earlier board gets its change mark from the first read of
// it, dated by its history; a write by another program (the mark's triggers
// are in the file) moves it.
TEST(SqliteStore, AnEarlierStoreGetsItsChangeMarkOnFirstRead) {
  std::string dir = (std::filesystem::temp_directory_path() / "calendar-store-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/calendar.mdb";
  SqliteDatabase(path, "calendar.mdb")
      .Execute("CREATE TABLE Calendar (\"Date\" TEXT NOT NULL, caldata TEXT);"
               "CREATE UNIQUE INDEX CalendarDate ON Calendar (\"Date\");"
               "CREATE TABLE CalendarHistory (id INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" TEXT NOT NULL, "
               "caldata TEXT, changed_at INTEGER NOT NULL, address TEXT NOT NULL, user TEXT NOT NULL);"
               "INSERT INTO CalendarHistory (\"Date\", caldata, changed_at, address, user) "
               "VALUES ('19980720.dat', 'a', 1234, '', '')");
  {
    const ChangeMark mark = OpenSqliteStore(path, "calendar.mdb")->ReadChangeMark();
    EXPECT_FALSE(mark.origin.empty());
    EXPECT_EQ(mark.latest, 1234);
    SqliteDatabase other(path, "calendar.mdb");
    for (const char* write : {"DELETE FROM CalendarHistory", "INSERT INTO Calendar VALUES ('19980721.dat', 'b')"}) {
      const long long before = OpenSqliteStore(path, "calendar.mdb")->ReadChangeMark().serial;
      other.Execute(write);
      EXPECT_NE(OpenSqliteStore(path, "calendar.mdb")->ReadChangeMark().serial, before) << write;
    }
  }
  std::filesystem::remove_all(dir);
}

#ifdef CALENDAR_HAS_POSTGRESQL
// A database of an earlier board gets its change mark from the first read
// of it; a write by another program moves it.
TEST(PostgresStore, AnEarlierDatabaseGetsItsChangeMarkOnFirstRead) {
  const std::string database_url = NewScratchSchema();
  OpenPostgresStore(database_url, "store_tests")->CreateTables();
  QueryRows(database_url, "DROP TABLE \"CalendarStamp\"; DROP FUNCTION \"CalendarStampCount\" CASCADE");
  EXPECT_FALSE(OpenPostgresStore(database_url, "store_tests")->ReadChangeMark().origin.empty());
  for (const char* write : {"INSERT INTO \"Calendar\" VALUES ('19980721.dat', 'b')",
                            "INSERT INTO \"CalendarHistory\" (\"Date\", caldata, changed_at, address, \"user\") "
                            "VALUES ('19980721.dat', 'a', 1, '', '')",
                            "DELETE FROM \"CalendarHistory\""}) {
    const long long before = OpenPostgresStore(database_url, "store_tests")->ReadChangeMark().serial;
    QueryRows(database_url, write);
    EXPECT_NE(OpenPostgresStore(database_url, "store_tests")->ReadChangeMark().serial, before) << write;
  }
}

// A transaction of several saves (a revert) and a visitor's save of one of
// its later days, at once: the visitor's save, holding that day's lock,
// never waits for the change mark held by the other, which waits for the
// day (a circle PostgreSQL would break by failing one of them).
TEST(PostgresStore, ARevertAndASaveOfItsDayDoNotWaitForEachOther) {
  const std::string database_url = NewScratchSchema();
  const std::unique_ptr<CalendarStore> reverter = OpenPostgresStore(database_url, "store_tests");
  const std::unique_ptr<CalendarStore> visitor = OpenPostgresStore(database_url, "stamp_visitor");
  reverter->CreateTables();
  std::atomic<bool> saved = false;
  std::string failure;
  std::thread save;
  EXPECT_NO_THROW(reverter->InOneTransaction([&] {
    reverter->SaveDay(T("19980720.dat"), T("reverted"), kAdmin);
    save = std::thread([&] {
      try {
        visitor->SaveDay(T("19980721.dat"), T("visitor"), kVisitor);
      } catch (const Failure& error) {
        failure = error.what();
      }
      saved = true;
    });
    // Until the visitor's save is done, or waits for a lock.
    for (int i = 0; i < 2000 && !saved; ++i) {
      if (QueryColumn(database_url, "SELECT count(*) FROM pg_locks JOIN pg_stat_activity USING (pid) "
                                    "WHERE NOT granted AND application_name = 'stamp_visitor'")
              .front() != "0") {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reverter->SaveDay(T("19980721.dat"), T("reverted"), kAdmin);
  }));
  save.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(ToUtf8(reverter->ReadDay(T("19980721.dat"))), "reverted");
}

// Connections from several web servers whose first saves reach a database
// without the board's tables at once: each save succeeds. Many fresh
// databases, since each race is short.
TEST(PostgresStore, FirstSavesAtOnceCreateTheTablesOnce) {
  constexpr int kDatabases = 20, kServers = 6;
  for (int d = 0; d < kDatabases; ++d) {
    const std::string database_url = NewScratchSchema();
    std::vector<std::unique_ptr<CalendarStore>> servers;
    for (int s = 0; s < kServers; ++s) servers.push_back(OpenPostgresStore(database_url, "store_tests"));
    std::atomic<bool> go = false;
    std::vector<std::string> failures(kServers);
    std::vector<std::thread> threads;
    for (int s = 0; s < kServers; ++s) {
      threads.emplace_back([&, s] {
        while (!go) std::this_thread::yield();
        try {
          servers[s]->SaveDay(T("1998070" + std::to_string(s + 1) + ".dat"), T("first"), kVisitor);
        } catch (const Failure& failure) {
          failures[s] = failure.what();
        }
      });
    }
    go = true;
    for (std::thread& t : threads) t.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "") << "database " << d;
    EXPECT_EQ(servers[0]->AllRows().size(), size_t{kServers}) << "database " << d;
  }
}
#endif

}  // namespace
