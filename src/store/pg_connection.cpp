/*
 * Wraps libpq so that each connection and result is freed by its owner. PgResult holds a PGresult,
 * and a move leaves the source null. PgConnection parses the connection string, replaces four of
 * its settings, and connects. Execute sends parameterized statements and retries once when an idle
 * connection has dropped. Check turns a failure into a Failure whose detail first passes Detail's
 * secret test. Run chains the two, and PgTransaction issues BEGIN through it and rolls back on
 * destruction unless Commit succeeded.
 */
#include "store/pg_connection.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <memory>

namespace calendar {

namespace {

// Set by the build (CMake cache variables of the same names).
constexpr char kConnectTimeoutSeconds[] = CALENDAR_PG_CONNECT_TIMEOUT;
constexpr char kStatementTimeout[] = CALENDAR_PG_STATEMENT_TIMEOUT;

// The server's notices ("relation already exists, skipping") are no failure
// and would only fill the web server's log.
void IgnoreNotice(void*, const char*) {}

}  // namespace

// A moved-from result holds null, which PQclear ignores.
PgResult::~PgResult() { PQclear(result_); }

PgResult& PgResult::operator=(PgResult&& other) noexcept {
  if (this != &other) {
    PQclear(result_);
    result_ = other.result_;
    other.result_ = nullptr;
  }
  return *this;
}

// A null result, as libpq returns when out of memory, reports PGRES_FATAL_ERROR and so counts as
// failed.
bool PgResult::Failed() const {
  ExecStatusType status = PQresultStatus(result_);
  return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
}

std::string PgResult::SqlState() const {
  const char* state = result_ ? PQresultErrorField(result_, PG_DIAG_SQLSTATE) : nullptr;
  return state ? state : "";
}

int PgResult::Rows() const { return PQntuples(result_); }

bool PgResult::IsNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }

std::string_view PgResult::Value(int row, int column) const {
  return std::string_view(PQgetvalue(result_, row, column), static_cast<size_t>(PQgetlength(result_, row, column)));
}

// PQcmdTuples gives "" for other commands, which reads as 0.
size_t PgResult::Changed() const { return std::strtoul(PQcmdTuples(result_), nullptr, 10); }

PgConnection::PgConnection(const std::string& conninfo, const char* application_name) : conninfo_(conninfo) {
  char* parse_error = nullptr;
  std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> parsed(
      PQconninfoParse(conninfo.c_str(), &parse_error), PQconninfoFree);
  if (!parsed) {
    // libpq's message quotes the string, which may hold a password.
    PQfreemem(parse_error);
    ThrowInternal("Calendar store: the PostgreSQL connection setting is not a valid connection URI or keyword string",
                  kFailurePgConnection);
  }
  std::string options;
  std::vector<const char*> keywords, values;
  // The parsed array ends at a null keyword. Unset options are skipped so libpq's defaults and PG*
  // variables still apply. The three forced keywords are dropped here and added once below. The
  // string's own options are kept with a trailing space for the timeout.
  for (PQconninfoOption* option = parsed.get(); option->keyword; ++option) {
    if (!option->val) continue;
    std::string_view keyword = option->keyword;
    if (keyword == "password") password_ = option->val;
    if (keyword == "options") {
      options = std::string(option->val) + " ";
    } else if (keyword != "client_encoding" && keyword != "application_name" && keyword != "connect_timeout") {
      keywords.push_back(option->keyword);
      values.push_back(option->val);
    }
  }
  options += std::string("-c statement_timeout=") + kStatementTimeout;
  // For example, options "-c search_path=x" becomes "-c search_path=x -c statement_timeout="
  // followed by the build's value.
  const char* forced[][2] = {{"client_encoding", "UTF8"},
                             {"application_name", application_name},
                             {"connect_timeout", kConnectTimeoutSeconds},
                             {"options", options.c_str()}};
  for (const auto& [keyword, value] : forced) {
    keywords.push_back(keyword);
    values.push_back(value);
  }
  // PQconnectdbParams reads both arrays up to a null keyword. Passing 0 keeps dbname from being
  // parsed again as a connection string.
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  conn_ = PQconnectdbParams(keywords.data(), values.data(), 0);
  if (!conn_) ThrowInternal("Calendar store: out of memory connecting to PostgreSQL", kFailurePgConnection);
  if (PQstatus(conn_) != CONNECTION_OK) {
    // The message belongs to conn_, so it is copied before PQfinish.
    std::string detail = Detail(PQerrorMessage(conn_));
    PQfinish(conn_);
    conn_ = nullptr;
    throw Failure(Failure::Cause::kInternal, "Calendar store: connecting to PostgreSQL failed", kFailurePgConnection,
                  std::move(detail));
  }
  PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
}

PgConnection::~PgConnection() { PQfinish(conn_); }

std::string PgConnection::Detail(std::string message) const {
  // A message holding the whole setting or the password is dropped whole.
  if ((!conninfo_.empty() && message.find(conninfo_) != std::string::npos) ||
      (!password_.empty() && message.find(password_) != std::string::npos)) {
    return "the server's message is left out: it holds the connection setting or its password";
  }
  std::string line;
  // Newlines, CRs and tabs become spaces. A space is kept only after a non-space, and trailing
  // spaces are cut, so "ERROR:  x\n" becomes "ERROR: x".
  for (char c : message) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (c != ' ' || (!line.empty() && line.back() != ' ')) line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

PgResult PgConnection::Execute(const char* sql, const std::vector<std::optional<std::string>>& params) {
  std::vector<const char*> values;
  std::vector<int> lengths;
  for (const std::optional<std::string>& param : params) {
    // A null pointer sends SQL Null, and its length is unused.
    values.push_back(param ? param->c_str() : nullptr);
    lengths.push_back(param ? static_cast<int>(param->size()) : 0);
  }
  // The lambda reuses the same arrays, so a retry sends identical parameters.
  auto execute = [&] {
    return PgResult(PQexecParams(conn_, sql, static_cast<int>(params.size()), nullptr, values.data(),
                                 lengths.data(), nullptr, 0));
  };
  // A kept connection whose server went away (a restart, an idle timeout)
  // is found dead only by its next statement. Outside a transaction that
  // statement began nothing on the server, so it is sent once more on a new
  // connection; inside one, the failure stands and the request fails.
  const bool idle = PQtransactionStatus(conn_) == PQTRANS_IDLE;
  PgResult result = execute();
  // The statement is retried only when the connection itself is broken; a statement that failed on
  // a live connection is returned as it is.
  if (result.Failed() && idle && PQstatus(conn_) == CONNECTION_BAD) {
    PQreset(conn_);
    if (PQstatus(conn_) == CONNECTION_OK) result = execute();
  }
  return result;
}

// Any result is freed and its failure ignored.
void PgConnection::RollBack() noexcept { PQclear(PQexec(conn_, "ROLLBACK")); }

void PgConnection::Check(const PgResult& result, std::string_view doing) {
  if (!result.Failed()) return;
  // The result's own message is preferred. A null or empty one falls back to the connection's
  // message.
  const char* message = result.result_ ? PQresultErrorMessage(result.result_) : "";
  if (!*message) message = PQerrorMessage(conn_);
  throw Failure(Failure::Cause::kInternal, "Calendar store: PostgreSQL failed " + std::string(doing),
                kFailurePgStatement, Detail(message));
}

PgResult PgConnection::Run(const char* sql, std::string_view doing,
                           const std::vector<std::optional<std::string>>& params) {
  PgResult result = Execute(sql, params);
  Check(result, doing);
  return result;
}

PgTransaction::PgTransaction(PgConnection& connection) : connection_(connection) {
  connection_.Run("BEGIN", "starting a transaction");
}

PgTransaction::~PgTransaction() {
  // open_ is still true if Commit's COMMIT threw, so the destructor then rolls back.
  if (open_) connection_.RollBack();
}

void PgTransaction::Commit() {
  connection_.Run("COMMIT", "committing");
  // This runs only once COMMIT has succeeded, since Run throws otherwise.
  open_ = false;
}

}  // namespace calendar
