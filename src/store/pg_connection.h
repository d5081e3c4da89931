// Owners of a libpq connection and a query result. Every error becomes an
// internal Failure whose description is the board's own fixed words (shown
// to visitors) and whose detail is the server's (or libpq's) message on one
// line, for the site owner only; a message that holds the connection string
// or its password is left out whole, never masked, so that nothing shows
// where a secret matched.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"

struct pg_conn;
struct pg_result;

namespace calendar {

class PgResult {
 public:
  explicit PgResult(pg_result* result) : result_(result) {}
  ~PgResult();
  PgResult(PgResult&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
  PgResult& operator=(PgResult&& other) noexcept;
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;

  // Whether the statement failed, and its five-character SQLSTATE ("" when none).
  bool Failed() const;
  std::string SqlState() const;

  int Rows() const;
  // Columns and rows are numbered from 0; text is valid while the result lives.
  bool IsNull(int row, int column) const;
  std::string_view Value(int row, int column) const;
  // Rows an INSERT, UPDATE or DELETE changed.
  size_t Changed() const;

 private:
  friend class PgConnection;
  pg_result* result_;
};

class PgConnection {
 public:
  // Connects by conninfo (a libpq URI or keyword string). Whatever the string
  // or the PG* variables say, the connection speaks UTF-8, names itself
  // application_name, gives up connecting after the connect timeout and
  // cancels a statement that runs past the statement timeout (added to the
  // string's own options). Throws when the string does not parse (without
  // libpq's words, which quote it) or the connection fails.
  PgConnection(const std::string& conninfo, const char* application_name);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Runs sql, one statement, with text parameters $1, $2, ... (nullopt is
  // Null), unprepared so that a pooler in transaction mode can pass it.
  // Returns the result even when the statement failed. A statement outside
  // a transaction that finds the connection dropped is sent once more on a
  // new one.
  PgResult Execute(const char* sql, const std::vector<std::optional<std::string>>& params = {});

  // Ends the open transaction, if any, without a word: for destructors, so
  // it neither throws nor allocates. A rollback that fails leaves the
  // transaction to end with the connection.
  void RollBack() noexcept;

  // Throws the failure of result, prefixed by what was being done, unless it succeeded.
  void Check(const PgResult& result, std::string_view doing);

  // Execute, then Check.
  PgResult Run(const char* sql, std::string_view doing, const std::vector<std::optional<std::string>>& params = {});

 private:
  // message on one line, or a note that it was left out.
  std::string Detail(std::string message) const;

  pg_conn* conn_ = nullptr;
  std::string conninfo_;
  std::string password_;
};

// A transaction on connection: BEGIN now, ROLLBACK on destruction unless
// Commit succeeded.
class PgTransaction {
 public:
  explicit PgTransaction(PgConnection& connection);
  ~PgTransaction();
  PgTransaction(const PgTransaction&) = delete;
  PgTransaction& operator=(const PgTransaction&) = delete;

  void Commit();

 private:
  PgConnection& connection_;
  bool open_ = true;
};

}  // namespace calendar
