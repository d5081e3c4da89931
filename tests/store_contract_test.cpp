// The store's contract, run against every backend the build has. A backend
// joins by adding its factory to kBackends.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "store/sqlite_store.h"
#include "test_text.h"
#ifdef CALENDAR_HAS_POSTGRESQL
#include "postgresql/pg_test_server.h"
#include "store/pg_store.h"
#endif

namespace {

using namespace std::string_literals;

struct Backend {
  const char* name;
  // A new, empty store whose files (if any) live under scratch_dir.
  std::function<std::unique_ptr<CalendarStore>(const std::string& scratch_dir)> open;
  // Whether text may hold U+0000; where it may not, a write of it is refused.
  bool holds_nul;
};

void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

const Backend kBackends[] = {
    {"Sqlite",
     [](const std::string& dir) { return OpenSqliteStore(dir + "/calendar.mdb", "calendar.mdb"); }, true},
#ifdef CALENDAR_HAS_POSTGRESQL
    {"Postgres", [](const std::string&) { return OpenPostgresStore(NewScratchSchema(), "store_tests"); }, false},
#endif
};

DayRow Row(const char* date, std::optional<std::string_view> caldata) {
  return DayRow{T(date), caldata ? std::optional<Text>(T(*caldata)) : std::nullopt};
}

// Rows as "date=text" lines, "date=<Null>" for Null, so failures read well.
std::string Show(const std::vector<DayRow>& rows) {
  std::string out;
  for (const DayRow& row : rows) out += ToUtf8(row.date) + "=" + (row.caldata ? ToUtf8(*row.caldata) : "<Null>") + "\n";
  return out;
}

class StoreContract : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "calendar-store-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    store_ = GetParam().open(dir_);
  }
  void TearDown() override {
    store_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  CalendarStore& store() { return *store_; }

 private:
  std::string dir_;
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

  store().SaveDay(T("19980723.dat"), T(exact));
  EXPECT_EQ(store().ReadDay(T("19980723.dat")), T(exact));
}

// U+0000 comes back exactly where the backend holds it; elsewhere a save of
// it fails as a malformed request and a write of it fails whole, storing nothing.
TEST_P(StoreContract, NulIsKeptOrRefused) {
  const std::string nul = "nul\0end"s;
  store().WriteRows({Row("19980719.dat", "before")}, WriteRule::kIntoEmpty);
  if (GetParam().holds_nul) {
    store().SaveDay(T("19980720.dat"), T(nul));
    EXPECT_EQ(store().ReadDay(T("19980720.dat")), T(nul));
    return;
  }
  const std::string before = Show(store().AllRows());
  Failure refused = CaughtFailure([&] { store().SaveDay(T("19980720.dat"), T(nul)); });
  EXPECT_EQ(refused.cause(), Failure::Cause::kMalformedRequest);
  EXPECT_NE(std::string(refused.what()).find("U+0000"), std::string::npos) << refused.what();
  store().SaveDay(T("19980719.dat"), T("kept"));
  CaughtFailure([&] { store().SaveDay(T("19980719.dat"), T(nul)); });
  CaughtFailure([&] { store().WriteRows({Row("19980721.dat", "x"), Row("19980722.dat", nul)}, WriteRule::kPreferWritten); });
  EXPECT_EQ(Show(store().AllRows()), "19980719.dat=kept\n");
}

TEST_P(StoreContract, RowsComeInKeyOrder) {
  store().WriteRows({Row("20000101.dat", "c"), Row("19981231.dat", "b"), Row("00010101.dat", "a"),
                     Row("99991231.dat", "d")},
                    WriteRule::kIntoEmpty);
  store().SaveDay(T("19990615.dat"), T("saved"));
  EXPECT_EQ(Show(store().AllRows()),
            "00010101.dat=a\n19981231.dat=b\n19990615.dat=saved\n20000101.dat=c\n99991231.dat=d\n");
  EXPECT_EQ(Show(store().ListDays(T("19981231.dat"), T("20000101.dat"))),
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
    store().SaveDay(T("19980131.dat"), T(s.text));
    EXPECT_EQ(Show(store().AllRows()), s.rows) << s.text;
  }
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
  store().SaveDay(T("19980703.dat"), T("still writable"));
  EXPECT_EQ(store().ReadDay(T("19980703.dat")), T("still writable"));
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreContract, testing::ValuesIn(kBackends),
                         [](const testing::TestParamInfo<Backend>& param) { return std::string(param.param.name); });

}  // namespace
