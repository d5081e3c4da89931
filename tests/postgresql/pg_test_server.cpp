/*
 * Gives tests access to a PostgreSQL server started outside the test binary. The server's state
 * directory comes from the environment, and connection strings are read from files in it. Each
 * query opens its own libpq connection, runs the SQL (with text parameters when given) and closes
 * the connection again. NewScratchSchema uses both to create a fresh schema and return a
 * connection string whose search_path points into it, so callers' tables stay apart. RunTestServer
 * passes start, restart or stop to the shell script whose path is compiled in.
 */
#include "postgresql/pg_test_server.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

std::string TestServerState() {
  const char* state = std::getenv("CALENDAR_TEST_POSTGRESQL");
  // An unset variable and an empty one look the same to callers; both mean there is no server.
  return state ? state : "";
}

std::string ServerConninfo(const std::string& state_dir, bool password_role) {
  std::ifstream in(state_dir + (password_role ? "/password_conninfo" : "/conninfo"));
  std::string conninfo;
  // Only the first line of the file is used; a missing or empty file throws, which is also how
  // NewScratchSchema ends up throwing without a server.
  if (!std::getline(in, conninfo)) throw std::runtime_error("no PostgreSQL test server in " + state_dir);
  return conninfo;
}

std::string NewScratchSchema() {
  // Names join the process id with a per-process counter, e.g. t4211_0 then t4211_1, so parallel
  // test processes and repeated calls never share a schema; the atomic keeps concurrent threads
  // from taking the same number.
  static std::atomic<int> counter{0};
  const std::string conninfo = ServerConninfo(TestServerState());
  std::string schema = "t";
  schema += std::to_string(getpid());
  schema += "_";
  schema += std::to_string(counter++);
  // Dropping first clears a schema of the same name left by an earlier process that had the same
  // pid.
  QueryColumn(conninfo, "DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema);
  return conninfo + " options='-c search_path=" + schema + "'";
}

std::vector<std::optional<std::string>> QueryColumn(const std::string& conninfo, const std::string& sql,
                                                    const std::vector<std::string>& params) {
  std::vector<std::optional<std::string>> column;
  // A row with no columns becomes nullopt, just as a Null first column does.
  for (auto& row : QueryRows(conninfo, sql, params)) column.push_back(row.empty() ? std::nullopt : row[0]);
  return column;
}

std::vector<std::vector<std::optional<std::string>>> QueryRows(const std::string& conninfo, const std::string& sql,
                                                               const std::vector<std::string>& params) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error(message);
  }
  std::vector<const char*> values;
  for (const std::string& param : params) values.push_back(param.c_str());
  // PQexec accepts several semicolon-separated statements, as NewScratchSchema's drop-and-create
  // needs; with parameters every value is sent as text and the server infers the types.
  PGresult* result = params.empty() ? PQexec(conn, sql.c_str())
                                    : PQexecParams(conn, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                                   values.data(), nullptr, nullptr, 0);
  ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    std::string message = PQresultErrorMessage(result);
    PQclear(result);
    PQfinish(conn);
    throw std::runtime_error(message);
  }
  // Values are copied using their reported length, so embedded bytes survive; the result and
  // connection are freed on both the error and success paths.
  std::vector<std::vector<std::optional<std::string>>> rows(static_cast<size_t>(PQntuples(result)));
  for (int row = 0; row < PQntuples(result); ++row) {
    for (int column = 0; column < PQnfields(result); ++column) {
      rows[static_cast<size_t>(row)].push_back(
          PQgetisnull(result, row, column)
              ? std::nullopt
              : std::optional(std::string(PQgetvalue(result, row, column),
                                          static_cast<size_t>(PQgetlength(result, row, column)))));
    }
  }
  PQclear(result);
  PQfinish(conn);
  return rows;
}

bool RunTestServer(const std::string& action, const std::string& state_dir) {
  const std::string command = "bash '" CALENDAR_TEST_SERVER_SCRIPT "' " + action + " '" + state_dir + "'";
  return std::system(command.c_str()) == 0;
}
