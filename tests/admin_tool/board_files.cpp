/*
 * Builds and inspects board databases with SQLite directly, bypassing the program under test, and
 * reads or writes whole files and form bodies. Each database helper opens its own connection
 * through Open and closes it before returning, so no handle stays open while the program works on
 * the same file.
 */
#include "admin_tool/board_files.h"

#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

sqlite3* Open(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
  // Waits up to 10000 ms on a lock held by another process instead of failing at once with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, 10000);
  return db;
}

}  // namespace

void MakeBoardDatabase(const std::string& path, const std::vector<Row>& rows) {
  sqlite3* db = Open(path);
  sqlite3_exec(db,
               "CREATE TABLE Calendar (\"Date\" TEXT NOT NULL, caldata TEXT);"
               "CREATE UNIQUE INDEX CalendarDate ON Calendar (\"Date\");",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO Calendar VALUES (?1, ?2)", -1, &insert, nullptr);
  for (const auto& [date, text] : rows) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes before the step, so the binding does not depend
    // on the row's string afterwards.
    sqlite3_bind_text(insert, 1, date.data(), static_cast<int>(date.size()), SQLITE_TRANSIENT);
    if (text) {
      sqlite3_bind_text(insert, 2, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(insert, 2);
    }
    // A date given twice breaks the unique index, so this step fails and the function throws.
    if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("cannot insert into " + path);
    // Resetting lets the one prepared statement run again for the next row, and both parameters
    // are bound afresh each time.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

std::vector<Row> ReadRows(const std::string& path) {
  sqlite3* db = Open(path);
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT \"Date\", caldata FROM Calendar ORDER BY \"Date\"", -1, &select, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot read " + path);
  }
  std::vector<Row> rows;
  while (sqlite3_step(select) == SQLITE_ROW) {
    auto text = [&](int column) {
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(select, column)),
                         static_cast<size_t>(sqlite3_column_bytes(select, column)));
    };
    // A NULL caldata becomes nullopt rather than an empty string, so the two cases stay apart when
    // rows are compared.
    rows.emplace_back(text(0), sqlite3_column_type(select, 1) == SQLITE_NULL ? std::nullopt
                                                                              : std::optional<std::string>(text(1)));
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  return rows;
}

void RunSql(const std::string& path, const std::string& sql) {
  sqlite3* db = Open(path);
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot run SQL on " + path);
}

std::string QueryText(const std::string& path, const std::string& sql) {
  sqlite3* db = Open(path);
  sqlite3_stmt* statement = nullptr;
  std::string result;
  // The result stays empty when prepare fails, no row comes back, or the first column is NULL, so
  // statements like DROP TABLE can be run here for their effect.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0)) {
    result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return result;
}

std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Both values go into the body unencoded, so they must hold no '&', '=' or '%'.
std::string SaveBody(const std::string& day_key, const std::string& text) {
  // "送信" in CP932, percent-encoded.
  return "hidden=" + day_key + "&S1=" + text + "&B2=%91%97%90M";
}
