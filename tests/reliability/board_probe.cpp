#include "board_probe.h"

#include <sqlite3.h>

#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "cgi_runner.h"

namespace {

// An open database, closed when the owner goes.
class Database {
 public:
  explicit Database(const std::string& path, int flags = SQLITE_OPEN_READONLY) {
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("cannot open " + path + ": " + message);
    }
    sqlite3_busy_timeout(db_, 10000);
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs sql with its parameters bound to texts and calls row(statement)
  // for each row it returns.
  template <typename Row>
  void Query(const char* sql, Row row, std::initializer_list<std::string_view> texts = {}) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) Throw(sql);
    int index = 0;
    for (std::string_view text : texts) {
      sqlite3_bind_text(stmt, ++index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) row(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) Throw(sql);
  }

 private:
  [[noreturn]] void Throw(const char* sql) { throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db_)); }
  sqlite3* db_ = nullptr;
};

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, column)) : "";
}

}  // namespace

std::vector<StoredRow> ReadRows(const std::string& database) {
  std::vector<StoredRow> rows;
  Database(database).Query("SELECT \"Date\", caldata FROM Calendar ORDER BY \"Date\"", [&](sqlite3_stmt* stmt) {
    StoredRow row{ColumnText(stmt, 0), std::nullopt};
    if (sqlite3_column_type(stmt, 1) != SQLITE_NULL) row.caldata = ColumnText(stmt, 1);
    rows.push_back(std::move(row));
  });
  return rows;
}

void WriteCaldata(const std::string& database, const std::string& date, const std::string& bytes) {
  Database(database, SQLITE_OPEN_READWRITE)
      .Query("UPDATE Calendar SET caldata = ?2 WHERE \"Date\" = ?1", [](sqlite3_stmt*) {}, {date, bytes});
}

std::string IntegrityCheck(const std::string& database) {
  std::string verdict;
  Database(database).Query("PRAGMA integrity_check", [&](sqlite3_stmt* stmt) {
    if (!verdict.empty()) verdict += "\n";
    verdict += ColumnText(stmt, 0);
  });
  return verdict;
}

std::string FormEncode(const std::string& utf8) { return FormEncodeBytes(Cp932(utf8)); }

std::string FormEncodeBytes(const std::string& cp932) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : cp932) {
    unsigned char b = static_cast<unsigned char>(c);
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '*' || b == '-' ||
        b == '.' || b == '_') {
      out += c;
    } else if (b == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

std::string DayKey(const std::string& month_key, int day) {
  return month_key + (day < 10 ? "0" : "") + std::to_string(day) + ".dat";
}

std::string EditorSubmission(const std::string& day_key, const std::string& text) {
  return "hidden=" + day_key + "&S1=" + FormEncode(text) + "&B2=" + FormEncode("送信");
}

std::string StatusOf(const std::string& response) {
  static const std::string kPrefix = "Status: ";
  if (response.compare(0, kPrefix.size(), kPrefix) != 0) return "";
  size_t end = response.find("\r\n");
  return end == std::string::npos ? "" : response.substr(kPrefix.size(), end - kPrefix.size());
}

bool IsCompletePage(const std::string& response) {
  const std::string head = "Status: " + StatusOf(response) +
                           "\r\nContent-type: text/html; charset=Shift_JIS\r\n"
                           "Content-Security-Policy: script-src 'none'; object-src 'none'; base-uri 'none'; "
                           "form-action 'self'\r\n\r\n<HTML><HEAD><TITLE>";
  const std::string tail = "</BODY></HTML>\r\n";
  return !StatusOf(response).empty() && response.compare(0, head.size(), head) == 0 &&
         response.size() >= head.size() + tail.size() &&
         response.compare(response.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsErrorPage(const std::string& response, const std::string& status) {
  return StatusOf(response) == status && IsCompletePage(response) &&
         response.find(Cp932("<TITLE>内部エラー</TITLE>")) != std::string::npos;
}

std::map<int, std::string> MonthCells(const std::string& response) {
  const std::string page = Utf8(response);
  std::map<int, std::string> cells;
  size_t pos = 0;
  while ((pos = page.find("?date=", pos)) != std::string::npos) {
    int day = std::stoi(page.substr(pos + 12, 2));
    // The day link, the weekday cell, then "<td>" on a line of its own.
    size_t cell = page.find("\r\n<td>\r\n", page.find("\r\n<td>", pos) + 2);
    if (cell == std::string::npos) throw std::runtime_error("month page without an entry cell");
    cell += 8;
    size_t end = std::min(page.find("\r\n<tr>\r\n", cell), page.find("\r\n</table>\r\n", cell));
    if (end == std::string::npos) throw std::runtime_error("month page cut short");
    cells[day] = page.substr(cell, end - cell);
    pos = end;
  }
  return cells;
}

std::string EditorText(const std::string& response) {
  const std::string page = Utf8(response);
  const std::string open = "<textarea rows=10 name=S1 cols=80>";
  size_t start = page.find(open);
  size_t end = page.find("</textarea>", start);
  if (start == std::string::npos || end == std::string::npos) throw std::runtime_error("no editor text area");
  start += open.size();
  std::string text = page.substr(start, end - start);
  if (text.size() > 2 && text.compare(0, 2, "\r\n") == 0 && (text[2] == '\r' || text[2] == '\n')) text.erase(0, 2);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 4, "&lt;") == 0) {
      out += '<';
      i += 3;
    } else if (text.compare(i, 4, "&gt;") == 0) {
      out += '>';
      i += 3;
    } else if (text.compare(i, 5, "&amp;") == 0) {
      out += '&';
      i += 4;
    } else {
      out += text[i];
    }
  }
  return out;
}
