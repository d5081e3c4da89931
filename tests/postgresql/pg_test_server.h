// The PostgreSQL server a test run started (tests/postgresql/test_server.sh,
// run by the CTest fixture "postgresql"), and schemas of its own for each test.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The state directory the environment's CALENDAR_TEST_POSTGRESQL names;
// empty when the run has no PostgreSQL server.
std::string TestServerState();

// A connection string for a new, empty schema on the test server (its
// search_path), as the trusted superuser. Throws when there is no server.
std::string NewScratchSchema();

// A connection string of the server in state_dir: the trusted superuser, or
// the role with a password (without one) over TCP.
std::string ServerConninfo(const std::string& state_dir, bool password_role = false);

// Runs sql on conninfo; returns every row's columns (nullopt for Null).
// Throws std::runtime_error with the server's message when it fails.
std::vector<std::vector<std::optional<std::string>>> QueryRows(const std::string& conninfo, const std::string& sql,
                                                               const std::vector<std::string>& params = {});

// QueryRows' first column.
std::vector<std::optional<std::string>> QueryColumn(const std::string& conninfo, const std::string& sql,
                                                    const std::vector<std::string>& params = {});

// Runs test_server.sh start, restart or stop for state_dir; false when it failed.
bool RunTestServer(const std::string& action, const std::string& state_dir);
