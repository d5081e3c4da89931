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

TEST(SqliteQueryPlan, EachVisitorStatementIsServedByItsIndex) {
  const Indexes indexes = {
      {"latest versions", {"CalendarHistoryChanged"}},
      {"a day's versions", {"CalendarHistoryDate"}},
      {"a version", {"INTEGER PRIMARY KEY"}},
      {"feed window", {"CalendarDate", "CalendarHistoryDate"}},
      {"month", {"CalendarDate"}},
      {"a day", {"CalendarDate"}},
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

// An earlier board's history, without the index on (changed_at, id), gets it
// from the first listing of changes, which a feed makes.
TEST(SqliteQueryPlan, AnEarlierHistoryGetsItsIndexFromTheFirstListing) {
  char pattern[] = "/tmp/query-plan-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/calendar.mdb";
  {
    SqliteDatabase db(path, "plans");
    CreateSqliteSchema(db);
    db.Execute("DROP INDEX CalendarHistoryChanged");
  }
  EXPECT_TRUE(OpenSqliteStore(path, "calendar.mdb")->ListVersions({.limit = 1}).empty());
  SqliteDatabase db(path, "plans");
  SqliteStatement find(db, "SELECT count(*) FROM sqlite_master WHERE name = 'CalendarHistoryChanged'");
  ASSERT_TRUE(find.Step());
  EXPECT_EQ(find.ColumnInt64(0), 1);
  std::filesystem::remove_all(pattern);
}

#ifdef CALENDAR_HAS_POSTGRESQL
TEST(PostgresQueryPlan, AnEarlierHistoryGetsItsIndexFromTheFirstListing) {
  const std::string conninfo = NewScratchSchema();
  OpenPostgresStore(conninfo, "store_tests")->CreateTables();
  QueryRows(conninfo, "DROP INDEX \"CalendarHistoryChanged\"");
  EXPECT_TRUE(OpenPostgresStore(conninfo, "store_tests")->ListVersions({.limit = 1}).empty());
  EXPECT_EQ(QueryColumn(conninfo, "SELECT to_regclass('\"CalendarHistoryChanged\"') IS NOT NULL"),
            std::vector<std::optional<std::string>>{"t"});
}

// With the planner told to avoid reading a table through and sorting, a
// plan that still does either has no index to serve it. A day's versions
// come in time order from the day's index; only versions of one day and one
// second are put in id order (an incremental sort).
TEST(PostgresQueryPlan, EachVisitorStatementIsServedByItsIndex) {
  using Params = std::vector<std::optional<std::string>>;
  const std::string since = "-9223372036854775808";
  // Each statement's parameters: with every filter, and with none.
  const std::map<std::string_view, std::vector<Params>> cases = {
      {"latest versions", {{"1000", "192.0.2.1", "50"}, {since, std::nullopt, "50"}}},
      {"a day's versions",
       {{"19980720.dat", "1000", "192.0.2.1", "50"}, {"19980720.dat", since, std::nullopt, std::nullopt}}},
      // As the store reads a version: by its id alone (given a day too, the
      // planner may take the day's index, as good a read).
      {"a version", {{"7", std::nullopt, "1000", "192.0.2.1"}, {"7", std::nullopt, since, std::nullopt}}},
      {"feed window", {{"19980101.dat", "99991231.dat"}}},
      {"month", {{"19980701.dat", "19980731.dat"}}},
      {"a day", {{"19980720.dat"}}},
  };
  const Indexes indexes = {
      {"latest versions", {"CalendarHistoryChanged"}},
      {"a day's versions", {"CalendarHistoryDate"}},
      {"a version", {"CalendarHistory_pkey"}},
      {"feed window", {"Calendar_pkey", "CalendarHistoryDate"}},
      {"month", {"Calendar_pkey"}},
      {"a day", {"Calendar_pkey"}},
  };
  const std::string conninfo = NewScratchSchema();
  OpenPostgresStore(conninfo, "store_tests")->CreateTables();
  PgConnection connection(conninfo, "store_tests");
  for (const char* setting : {"enable_seqscan", "enable_bitmapscan", "enable_sort"})
    connection.Run(("SET " + std::string(setting) + " = off").c_str(), "setting the planner");
  for (const StoreStatement& statement : PgVisitorStatements()) {
    ASSERT_TRUE(cases.contains(statement.use)) << statement.use;
    for (const Params& params : cases.at(statement.use)) {
      const PgResult explain =
          connection.Run(("EXPLAIN " + std::string(statement.sql)).c_str(), "explaining", params);
      // One node or detail a line, each line begun by "|".
      std::string plan;
      for (int row = 0; row < explain.Rows(); ++row) {
        std::string_view line = explain.Value(row, 0);
        line.remove_prefix(std::min(line.size(), line.find_first_not_of(" ->")));
        plan += "|" + std::string(line) + "\n";
      }
      ExpectServed(statement, plan, {"Seq Scan", "|Sort  ("}, indexes);
    }
  }
}
#endif

}  // namespace
