// How each backend runs the statements a visitor's request can make it run:
// each is served by its index and stops where its answer ends, never reading
// a table through or sorting what it read.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "store/sqlite_handle.h"
#include "store/sqlite_store.h"
#ifdef CALENDAR_HAS_POSTGRESQL
#include "postgresql/pg_test_server.h"
#include "store/pg_connection.h"
#include "store/pg_store.h"
#endif

using namespace calendar;

namespace {

using Indexes = std::map<std::string_view, std::vector<std::string_view>>;

// Checks plan, the plan of statement, for what must not be in it (forbidden)
// and for the indexes that must serve it.
void ExpectServed(const StoreStatement& statement, const std::string& plan,
                  const std::vector<std::string_view>& forbidden, const Indexes& indexes) {
  SCOPED_TRACE(std::string(statement.use) + ":\n" + plan);
  for (std::string_view word : forbidden) EXPECT_EQ(plan.find(word), std::string::npos) << word;
  ASSERT_TRUE(indexes.contains(statement.use));
  for (std::string_view index : indexes.at(statement.use)) EXPECT_NE(plan.find(index), std::string::npos) << index;
}

// Every listing of versions the store can compose: each combination of the
// filter's members, with the store's own statement and values.
std::vector<VersionFilter> EveryFilter() {
  std::vector<VersionFilter> filters;
  for (int set = 0; set < 1 << 8; ++set) {
    VersionFilter filter;
    if (set & 1) filter.id = 7;
    if (set & 2) filter.date = FromUtf8("19980720.dat");
    if (set & 4) filter.address = FromUtf8("192.0.2.1");
    if (set & 8) filter.user = FromUtf8("owner");
    if (set & 16) filter.since = 1000;
    if (set & 32) filter.before = VersionPosition{2000, 50};
    if (set & 64) filter.limit = 100;
    if (set & 128) filter.after = VersionPosition{1500, 20};
    filters.push_back(filter);
  }
  return filters;
}

// Whether filter lists every version, newest first: the one listing whose
// plan walks an index from its end (and stops at the limit, where it has one).
bool ListsEvery(const VersionFilter& filter) {
  return !filter.id && !filter.date && !filter.address && !filter.user && !filter.since && !filter.before &&
         !filter.after;
}

const std::vector<std::string_view> kHistoryIndexes = {"CalendarHistoryDate", "CalendarHistoryChanged",
                                                       "CalendarHistoryAddress", "CalendarHistoryUser"};

TEST(SqliteQueryPlan, EachVisitorStatementIsServedByItsIndex) {
  const Indexes indexes = {
      {"feed window", {"CalendarDate", "CalendarHistoryDate"}},
      {"month", {"CalendarDate"}},
      {"a day", {"CalendarDate"}},
      {"change mark", {"CalendarHistoryChanged"}},
  };
  SqliteDatabase db(":memory:", "plans");
  CreateSqliteSchema(db);
  for (const StoreStatement& statement : SqliteVisitorStatements()) {
    SqliteStatement explain(db, "EXPLAIN QUERY PLAN " + std::string(statement.sql));
    std::string plan;
    while (explain.Step()) plan += std::string(explain.ColumnText(3)) + "\n";
    ExpectServed(statement, plan, {"SCAN ", "TEMP B-TREE"}, indexes);
  }
}

TEST(SqliteQueryPlan, EveryListingOfVersionsIsAnIndexRead) {
  SqliteDatabase db(":memory:", "plans");
  CreateSqliteSchema(db);
  for (const VersionFilter& filter : EveryFilter()) {
    const VersionQuery query = SqliteVersionQuery(filter);
    SqliteStatement explain(db, "EXPLAIN QUERY PLAN " + query.sql);
    for (size_t i = 0; i < query.values.size(); ++i) {
      if (query.numbers[i]) {
        explain.BindInt64(static_cast<int>(i) + 1, std::stoll(query.values[i]));
      } else {
        explain.BindText(static_cast<int>(i) + 1, query.values[i]);
      }
    }
    std::string plan;
    while (explain.Step()) plan += std::string(explain.ColumnText(3)) + "\n";
    SCOPED_TRACE(query.sql + ":\n" + plan);
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos);
    if (ListsEvery(filter)) {
      EXPECT_EQ(plan, "SCAN CalendarHistory USING INDEX CalendarHistoryChanged\n");
    } else {
      EXPECT_EQ(plan.find("SCAN "), std::string::npos);
      const bool by_key = plan.find("INTEGER PRIMARY KEY") != std::string::npos;
      EXPECT_TRUE(by_key || std::any_of(kHistoryIndexes.begin(), kHistoryIndexes.end(), [&](std::string_view index) {
                    return plan.find(index) != std::string::npos;
                  }));
    }
  }
}

// An earlier board's history, without the indexes on (changed_at, id), on
// address and on login, gets them from the first listing of changes, which
// a feed makes.
TEST(SqliteQueryPlan, AnEarlierHistoryGetsItsIndexFromTheFirstListing) {
  char pattern[] = "/tmp/query-plan-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/calendar.mdb";
  {
    SqliteDatabase db(path, "plans");
    CreateSqliteSchema(db);
    db.Execute("DROP INDEX CalendarHistoryChanged; DROP INDEX CalendarHistoryAddress; DROP INDEX CalendarHistoryUser");
  }
  EXPECT_TRUE(OpenSqliteStore(path, "calendar.mdb")->ListVersions({.limit = 1}).empty());
  SqliteDatabase db(path, "plans");
  SqliteStatement find(db, "SELECT count(*) FROM sqlite_master WHERE name IN ('CalendarHistoryChanged', "
                           "'CalendarHistoryAddress', 'CalendarHistoryUser')");
  ASSERT_TRUE(find.Step());
  EXPECT_EQ(find.ColumnInt64(0), 3);
  std::filesystem::remove_all(pattern);
}

#ifdef CALENDAR_HAS_POSTGRESQL
TEST(PostgresQueryPlan, AnEarlierHistoryGetsItsIndexFromTheFirstListing) {
  const std::string conninfo = NewScratchSchema();
  OpenPostgresStore(conninfo, "store_tests")->CreateTables();
  QueryRows(conninfo, "DROP INDEX \"CalendarHistoryChanged\", \"CalendarHistoryAddress\", \"CalendarHistoryUser\"");
  EXPECT_TRUE(OpenPostgresStore(conninfo, "store_tests")->ListVersions({.limit = 1}).empty());
  EXPECT_EQ(QueryColumn(conninfo,
                        "SELECT to_regclass('\"CalendarHistoryChanged\"') IS NOT NULL AND "
                        "to_regclass('\"CalendarHistoryAddress\"') IS NOT NULL AND to_regclass('\"CalendarHistoryUser\"') IS NOT NULL"),
            std::vector<std::optional<std::string>>{"t"});
}

// With the planner told to avoid reading a table through and sorting, a
// plan that still does either has no index to serve it. Versions of one
// day, address or login come in time order from its index; only versions of
// one second are put in id order (an incremental sort).
TEST(PostgresQueryPlan, EachVisitorStatementIsServedByItsIndex) {
  using Params = std::vector<std::optional<std::string>>;
  const std::map<std::string_view, Params> cases = {
      {"feed window", {"19980101.dat", "99991231.dat"}},
      {"month", {"19980701.dat", "19980731.dat"}},
      {"a day", {"19980720.dat"}},
      {"change mark", {}},
  };
  const Indexes indexes = {
      {"feed window", {"Calendar_pkey", "CalendarHistoryDate"}},
      {"month", {"Calendar_pkey"}},
      {"a day", {"Calendar_pkey"}},
      {"change mark", {"CalendarStamp_pkey", "CalendarHistoryChanged"}},
  };
  const std::string conninfo = NewScratchSchema();
  OpenPostgresStore(conninfo, "store_tests")->CreateTables();
  PgConnection connection(conninfo, "store_tests");
  for (const char* setting : {"enable_seqscan", "enable_bitmapscan", "enable_sort"})
    connection.Run(("SET " + std::string(setting) + " = off").c_str(), "setting the planner");
  // One node or detail a line, each line begun by "|".
  auto plan_of = [&](const std::string& sql, const Params& params) {
    const PgResult explain = connection.Run(("EXPLAIN " + sql).c_str(), "explaining", params);
    std::string plan;
    for (int row = 0; row < explain.Rows(); ++row) {
      std::string_view line = explain.Value(row, 0);
      line.remove_prefix(std::min(line.size(), line.find_first_not_of(" ->")));
      plan += '|';
      plan += line;
      plan += '\n';
    }
    return plan;
  };
  for (const StoreStatement& statement : PgVisitorStatements()) {
    ASSERT_TRUE(cases.contains(statement.use)) << statement.use;
    ExpectServed(statement, plan_of(std::string(statement.sql), cases.at(statement.use)), {"Seq Scan", "|Sort  ("},
                 indexes);
  }
  for (const VersionFilter& filter : EveryFilter()) {
    const VersionQuery query = PgVersionQuery(filter);
    const std::string plan = plan_of(query.sql, Params(query.values.begin(), query.values.end()));
    SCOPED_TRACE(query.sql + ":\n" + plan);
    EXPECT_EQ(plan.find("Seq Scan"), std::string::npos);
    EXPECT_EQ(plan.find("|Sort  ("), std::string::npos);
    if (ListsEvery(filter)) {
      EXPECT_NE(plan.find("Index Scan Backward using \"CalendarHistoryChanged\""), std::string::npos);
    } else {
      EXPECT_NE(plan.find("|Index Cond: "), std::string::npos);
    }
  }
}
#endif

}  // namespace
