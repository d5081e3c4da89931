#include "postgresql/pg_test_server.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

std::string TestServerState() {
  const char* state = std::getenv("CALENDAR_TEST_POSTGRESQL");
  return state ? state : "";
}

std::string ServerConninfo(const std::string& state_dir, bool password_role) {
  std::ifstream in(state_dir + (password_role ? "/password_conninfo" : "/conninfo"));
  std::string conninfo;
  if (!std::getline(in, conninfo)) throw std::runtime_error("no PostgreSQL test server in " + state_dir);
  return conninfo;
}

std::string NewScratchSchema() {
  static std::atomic<int> counter{0};
  const std::string conninfo = ServerConninfo(TestServerState());
  std::string schema = "t";
  schema += std::to_string(getpid());
  schema += "_";
  schema += std::to_string(counter++);
  QueryColumn(conninfo, "DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema);
  return conninfo + " options='-c search_path=" + schema + "'";
}

std::vector<std::optional<std::string>> QueryColumn(const std::string& conninfo, const std::string& sql,
                                                    const std::vector<std::string>& params) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error(message);
  }
  std::vector<const char*> values;
  for (const std::string& param : params) values.push_back(param.c_str());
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
  std::vector<std::optional<std::string>> column;
  for (int row = 0; row < PQntuples(result); ++row) {
    if (PQgetisnull(result, row, 0)) {
      column.push_back(std::nullopt);
    } else {
      column.push_back(std::string(PQgetvalue(result, row, 0), static_cast<size_t>(PQgetlength(result, row, 0))));
    }
  }
  PQclear(result);
  PQfinish(conn);
  return column;
}

bool RunTestServer(const std::string& action, const std::string& state_dir) {
  const std::string command = "bash '" CALENDAR_TEST_SERVER_SCRIPT "' " + action + " '" + state_dir + "'";
  return std::system(command.c_str()) == 0;
}
