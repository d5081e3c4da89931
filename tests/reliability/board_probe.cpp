/*
 * Helpers the reliability tests use to inspect the board from outside. They read and alter its
 * SQLite rows directly, or its PostgreSQL rows when the board directory has a database URL and
 * that support is compiled in. They also build the url-encoded bodies a Shift_JIS browser would
 * post and pick apart response pages. The Database wrapper opens one connection per call and runs
 * a single prepared statement, so each helper stands alone. Page parsers convert responses to
 * UTF-8 first and then search for fixed markup.
 */
#include "reliability/board_probe.h"

#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "support/cgi_runner.h"
#include "support/response_header.h"
#ifdef CALENDAR_TEST_WITH_POSTGRESQL
#include "postgresql/pg_test_server.h"
#endif

namespace {

// An open database, closed when the owner goes.
class Database {
 public:
  // Opens read-only by default; on failure the handle SQLite may still have allocated is closed
  // before throwing, and a null handle means allocation itself failed.
  explicit Database(const std::string& path, int flags = SQLITE_OPEN_READONLY) {
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("cannot open " + path + ": " + message);
    }
    // Waits up to ten seconds on a lock held by a board process instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 10000);
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs sql with its parameters bound to texts and calls row(statement)
  // for each row it returns.
  template <typename Row>
  void Query(const char* sql, Row row, std::initializer_list<std::string_view> texts = {}) {
    // Texts bind in order as ?1, ?2, …, with SQLITE_TRANSIENT so SQLite copies each view's bytes;
    // the statement is finalized before the status check, so a failed step still frees it.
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

// A Null column reads as an empty string; the byte count keeps embedded zero bytes.
std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, column)) : "";
}

}  // namespace

std::vector<StoredRow> ReadRows(const std::string& database) {
  std::vector<StoredRow> rows;
  Database(database).Query("SELECT \"Date\", caldata FROM Calendar ORDER BY \"Date\"", [&](sqlite3_stmt* stmt) {
    StoredRow row{ColumnText(stmt, 0), std::nullopt};
    // A Null caldata stays nullopt instead of becoming an empty string, so StoredRow comparisons
    // tell the two apart.
    if (sqlite3_column_type(stmt, 1) != SQLITE_NULL) row.caldata = ColumnText(stmt, 1);
    rows.push_back(std::move(row));
  });
  return rows;
}

void WriteCaldata(const std::string& database, const std::string& date, const std::string& bytes) {
  // The callback is empty because UPDATE returns no rows; a date with no row changes nothing and
  // does not throw.
  Database(database, SQLITE_OPEN_READWRITE)
      .Query("UPDATE Calendar SET caldata = ?2 WHERE \"Date\" = ?1", [](sqlite3_stmt*) {}, {date, bytes});
}

std::string IntegrityCheck(const std::string& database) {
  std::string verdict;
  // integrity_check returns one row per problem, or a single "ok" row, so the rows are joined by
  // line breaks.
  Database(database).Query("PRAGMA integrity_check", [&](sqlite3_stmt* stmt) {
    if (!verdict.empty()) verdict += "\n";
    verdict += ColumnText(stmt, 0);
  });
  return verdict;
}

namespace {

// The UTF-8 sequences of text, one per character (a bad byte on its own).
std::vector<std::string> Characters(const std::string& utf8) {
  // The length comes from the lead byte alone, e.g. 0xE3 gives three bytes; continuation bytes are
  // not checked, and substr clamps a sequence cut off at the end.
  std::vector<std::string> out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    out.push_back(utf8.substr(i, len));
    i += len;
  }
  return out;
}

unsigned long CodePoint(const std::string& ch) {
  unsigned char b = static_cast<unsigned char>(ch[0]);
  // The lead byte keeps its data bits, then each further byte adds six; e.g. E3 81 82 gives
  // ((3<<6)|1)<<6|2 = 0x3042.
  unsigned long c = ch.size() == 1 ? b : ch.size() == 2 ? (b & 0x1F) : ch.size() == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < ch.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(ch[k]) & 0x3F);
  return c;
}

// The inverse of CodePoint, choosing one to four bytes by range; e.g. 0x3042 takes the three-byte
// branch and yields E3 81 82.
std::string Utf8Of(unsigned long c) {
  std::string u;
  if (c < 0x80) {
    u += static_cast<char>(c);
  } else if (c < 0x800) {
    u += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  } else if (c < 0x10000) {
    u += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
          static_cast<char>(0x80 | (c & 0x3F))};
  } else {
    u += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
          static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  }
  return u;
}

// What a browser makes of the number of a numeric character reference.
unsigned long ReferencedCharacter(unsigned long n) {
  // Windows-1252's characters for 0x80-0x9F, as HTML reads those numbers.
  static const unsigned long kC1[32] = {
      0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  // Zero, numbers past the Unicode range and surrogate numbers all become U+FFFD; only 0x80-0x9F
  // go through the table.
  if (n == 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return 0xFFFD;
  return n >= 0x80 && n <= 0x9F ? kC1[n - 0x80] : n;
}

}  // namespace

// A browser's Shift_JIS form carries a character as bytes when they decode
// back to it, and also "¥", "‾" and "−", which it writes as a backslash, "~" and
// "－"; iconv has more such one-way forms ("〜" as "～"), which a browser
// sends as references instead.
std::string FormEncode(const std::string& utf8) {
  // A character is kept as CP932 bytes only if they convert back to it, apart from the three
  // listed ones; a throwing or failed round trip leaves encoded empty, and the reference's & # ;
  // are then percent-encoded like any other byte.
  std::string bytes;
  for (const std::string& ch : Characters(utf8)) {
    std::string encoded;
    try {
      encoded = Cp932(ch);
      if (Utf8(encoded) != ch && ch != "¥" && ch != "‾" && ch != "−") encoded.clear();
    } catch (const std::exception&) {
    }
    bytes += encoded.empty() ? "&#" + std::to_string(CodePoint(ch)) + ";" : encoded;
  }
  return FormEncodeBytes(bytes);
}

std::string FormEncodeBytes(const std::string& cp932) {
  // Bytes from 0x80 up, such as CP932 lead bytes, are always escaped; e.g. 0x82 becomes %82 and
  // '&' becomes %26.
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
  // Day 5 of 199807 gives 19980705.dat; the day is not range-checked.
  return month_key + (day < 10 ? "0" : "") + std::to_string(day) + ".dat";
}

std::string EditorSubmission(const std::string& day_key, const std::string& text) {
  return "hidden=" + day_key + "&S1=" + FormEncode(text) + "&B2=" + FormEncode("送信");
}

std::string StatusOf(const std::string& response) {
  static const std::string kPrefix = "Status: ";
  // The status runs up to the first CR LF; a response without any CR LF yields empty.
  if (response.compare(0, kPrefix.size(), kPrefix) != 0) return "";
  size_t end = response.find("\r\n");
  return end == std::string::npos ? "" : response.substr(kPrefix.size(), end - kPrefix.size());
}

bool IsCompletePage(const std::string& response) {
  // The head is rebuilt from the response's own status, so any status passes, but only with the
  // exact header lines ResponseHeader gives for it; the size check keeps the tail comparison
  // inside the string.
  const std::string head = ResponseHeader(StatusOf(response)) + "<HTML><HEAD><TITLE>";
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
  // The two digits read sit after a six-character month key, e.g. the 01 of 19980701.dat; the +2
  // steps past the weekday cell's CR LF, so the next match is the entry cell.
  while ((pos = page.find("?date=", pos)) != std::string::npos) {
    int day = std::stoi(page.substr(pos + 12, 2));
    // The day link, the weekday cell, then "<td>" on a line of its own.
    size_t cell = page.find("\r\n<td>\r\n", page.find("\r\n<td>", pos) + 2);
    if (cell == std::string::npos) throw std::runtime_error("month page without an entry cell");
    // Eight is the length of the CR LF, <td> and CR LF just matched, so cell starts at the entry's
    // first byte.
    cell += 8;
    // npos is the largest value, so end stays npos only when neither marker follows.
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
  // Line breaks as the browser holds them (LF), one dropped after the tag.
  std::string text;
  for (size_t i = start; i < end; ++i) {
    // A CR LF pair becomes its LF and a lone CR becomes LF, e.g. a\r\nb and a\rb both give a\nb.
    if (page[i] == '\r' && i + 1 < end && page[i + 1] == '\n') continue;
    text += page[i] == '\r' ? '\n' : page[i];
  }
  if (!text.empty() && text[0] == '\n') text.erase(0, 1);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    auto starts = [&](const char* s) { return text.compare(i, std::strlen(s), s) == 0; };
    // The span of digits after &# or &#x is measured first; hex is chosen only by the x, and semi
    // stops at the first non-digit.
    size_t digits = i + (starts("&#x") || starts("&#X") ? 3 : 2);
    size_t semi = digits;
    bool hex = digits == i + 3;
    while (semi < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[semi]))
                                      : std::isdigit(static_cast<unsigned char>(text[semi])))) {
      ++semi;
    }
    if (text[i] == '\n') {
      out += "\r\n";
      ++i;
    } else if (starts("&lt;")) {
      out += '<', i += 4;
    } else if (starts("&gt;")) {
      out += '>', i += 4;
    } else if (starts("&amp;")) {
      out += '&', i += 5;
    } else if (starts("&#") && semi > digits && semi < text.size() && text[semi] == ';') {
      // Only the first nine digits reach stoul, while i still moves past the whole reference.
      std::string number = text.substr(digits, std::min<size_t>(semi - digits, 9));
      out += Utf8Of(ReferencedCharacter(std::stoul(number, nullptr, hex ? 16 : 10)));
      i = semi + 1;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::vector<StoredRow> BoardRows(const BoardDirectory& dir) {
#ifdef CALENDAR_TEST_WITH_POSTGRESQL
  // A Null key becomes empty here; without a URL, or without PostgreSQL support compiled in, the
  // SQLite file is read.
  if (!dir.database_url().empty()) {
    std::vector<StoredRow> rows;
    for (auto& row : QueryRows(dir.database_url(), "SELECT \"Date\", caldata FROM \"Calendar\" ORDER BY \"Date\"")) {
      rows.push_back(StoredRow{row[0].value_or(""), row[1]});
    }
    return rows;
  }
#endif
  return ReadRows(dir.database());
}

bool ExecuteOnBoardStore(const BoardDirectory& dir, const std::string& sql) {
#ifdef CALENDAR_TEST_WITH_POSTGRESQL
  if (!dir.database_url().empty()) {
    try {
      // Any server or connection error turns into false instead of an exception.
      QueryRows(dir.database_url(), sql);
      return true;
    } catch (const std::runtime_error&) {
      return false;
    }
  }
#endif
  sqlite3* db = nullptr;
  // The && skips exec after a failed open; sqlite3_close runs either way, since open can hand back
  // a handle even on failure.
  const bool done = sqlite3_open(dir.database().c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return done;
}
