/*
 * Builds and drives the benchmark's calendar boards. MakeBoard copies the program into a fresh
 * directory. SeedOneMonth fills July 1998 by posting save forms through FetchPage.
 * SeedHundredYears first fetches a page so the program creates its database, then inserts every
 * day of 1901-2000 straight into it in one transaction. The request builders turn fixed dates into
 * PageRequest values, CgiEnvironment turns those into a CGI environment, and BuildFloor compiles a
 * static C program that writes one given page. MakeBoard must run before either seeding function,
 * since both need the copied program.
 */
#include "board_fixture.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "child_process.h"
#include "base/code_page.h"
#include "base/text.h"

using namespace calendar;

namespace fs = std::filesystem;

namespace {

constexpr int kMonthYear = 1998;
constexpr int kMonth = 7;
constexpr int kSavedDay = 20;
// 100 years of 365 days plus 25 leap days (1904 to 2000, every fourth year) gives 36,500 + 25.
constexpr int kHundredYearRows = 36525;  // every day of 1901-2000

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2000 is leap because it divides by 400. Month is 1-based, so it must be 1 to
  // 12 to index kDays.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string Padded(int n, int width) {
  std::string digits = std::to_string(n);
  // Pads with zeros on the left up to width; a wider number keeps all its digits. For example,
  // Padded(7, 2) is "07" and Padded(123, 2) stays "123".
  return std::string(digits.size() < static_cast<size_t>(width) ? width - digits.size() : 0, '0') + digits;
}

std::string DayKey(int year, int month, int day) {
  // DayKey(1998, 7, 20) gives "19980720.dat", the key that the editor and save requests carry.
  return Padded(year, 4) + Padded(month, 2) + Padded(day, 2) + ".dat";
}

// A day's entry: two lines of Japanese text, about 100 bytes of CP932.
std::string EntryText(int month, int day) {
  return std::to_string(month) + "月" + std::to_string(day) +
         "日の予定：定例会議（第二会議室）\n議題は来月の行事と当番の確認です。持ち物：資料一式";
}

// URL encoding of the CP932 bytes of UTF-8 text, as a browser sends a form.
std::string FormEncode(const std::string& utf8) {
  std::string bytes;
  // The text is converted from UTF-8 to CP932 before escaping, so each escape stands for one CP932
  // byte.
  EncodeCodePage(FromUtf8(utf8), bytes);
  std::string out;
  char escape[4];
  for (unsigned char b : bytes) {
    // Only ASCII letters and digits pass unchanged; every other byte except the blank is
    // percent-escaped.
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
      out += static_cast<char>(b);
    } else if (b == ' ') {
      out += '+';
    } else {
      // The four-byte buffer holds '%', two hex digits and the terminator; byte 0x8A becomes
      // "%8A".
      std::snprintf(escape, sizeof escape, "%%%02X", b);
      out += escape;
    }
  }
  return out;
}

std::string SaveBody(int year, int month, int day, bool changed = false) {
  // Without changed, the text equals the one both seeders store for that day. With changed, a
  // suffix makes the save store a different text.
  return "hidden=" + DayKey(year, month, day) + "&S1=" + FormEncode(EntryText(month, day) + (changed ? "（変更）" : "")) +
         "&B2=" + FormEncode("送信");
}

std::string Program(const std::string& dir) { return dir + "/calendar.cgi"; }

void Check(int rc, sqlite3* db, const char* doing) {
  // SQLITE_DONE and SQLITE_ROW are normal results of sqlite3_step, so only other codes throw,
  // carrying the connection's message.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(std::string(doing) + ": " + sqlite3_errmsg(db));
  }
}

}  // namespace

PageRequest MonthPageRequest() { return {"month", "month=" + Padded(kMonthYear, 4) + Padded(kMonth, 2), ""}; }

PageRequest EmptyMonthRequest() { return {"empty month", "month=200108", ""}; }

PageRequest EditorRequest() { return {"editor", "date=" + DayKey(kMonthYear, kMonth, kSavedDay), ""}; }

PageRequest SaveRequest(bool changed) { return {"save", "", SaveBody(kMonthYear, kMonth, kSavedDay, changed)}; }

std::vector<std::string> CgiEnvironment(const PageRequest& request) {
  std::vector<std::string> env = {
      "GATEWAY_INTERFACE=CGI/1.1",
      "SERVER_SOFTWARE=bench",
      "SERVER_NAME=127.0.0.1",
      "SERVER_PORT=80",
      "SERVER_PROTOCOL=HTTP/1.1",
      "REMOTE_ADDR=127.0.0.1",
      "SCRIPT_NAME=/cgi-bin/calendar.cgi",
      "HTTP_ACCEPT=text/html",
      "HTTP_USER_AGENT=Mozilla/4.0 (compatible; MSIE 4.01; Windows 98)",
      "QUERY_STRING=" + request.query,
  };
  // An empty body selects GET. A body makes a POST whose CONTENT_LENGTH is the encoded body's byte
  // count.
  if (request.body.empty()) {
    env.push_back("REQUEST_METHOD=GET");
  } else {
    env.push_back("REQUEST_METHOD=POST");
    env.push_back("CONTENT_TYPE=application/x-www-form-urlencoded");
    env.push_back("CONTENT_LENGTH=" + std::to_string(request.body.size()));
  }
  return env;
}

std::string FetchPage(const std::string& program, const PageRequest& request) {
  ChildRun run = RunChild(program, {}, CgiEnvironment(request), request.body);
  // rfind at position 0 only tests whether the output begins with that status line, so any other
  // status throws, quoting up to 2000 bytes of output.
  if (run.exit_status != 0 || run.output.rfind("Status: 200 OK\r\n", 0) != 0) {
    throw std::runtime_error(program + " failed the " + request.name + " request (exit " +
                             std::to_string(run.exit_status) + "):\n" + run.output.substr(0, 2000));
  }
  return run.output;
}

void MakeBoard(const std::string& dir, const std::string& cgi_path) {
  // Clearing dir first means a board never keeps an earlier database or calendar.conf.
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(cgi_path, Program(dir));
}

void SeedOneMonth(const std::string& dir) {
  for (int day = 1; day <= DaysIn(kMonthYear, kMonth); ++day) {
    // Each day is stored through a real POST, so the rows are written by the program itself; July
    // 1998 makes 31 requests.
    FetchPage(Program(dir), {"seed", "", SaveBody(kMonthYear, kMonth, day)});
  }
}

void SeedHundredYears(const std::string& dir) {
  // The database file is opened below without SQLITE_OPEN_CREATE, so the open fails unless this
  // run has created it.
  FetchPage(Program(dir), MonthPageRequest());  // the program creates its database
  sqlite3* db = nullptr;
  const std::string path = dir + "/calendar.mdb";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // A failed open can still return a handle, which is closed here; a null handle means the
    // allocation itself failed.
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("opening " + path + ": " + message);
  }
  sqlite3_stmt* insert = nullptr;
  try {
    // One transaction around all the inserts commits once instead of once per row.
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "BEGIN");
    Check(sqlite3_prepare_v2(db, "INSERT INTO Calendar (\"Date\", caldata) VALUES (?1, ?2)", -1, &insert, nullptr),
          db, "preparing the insert");
    for (int year = 1901; year <= 2000; ++year) {
      for (int month = 1; month <= 12; ++month) {
        for (int day = 1; day <= DaysIn(year, month); ++day) {
          const std::string key = DayKey(year, month, day), text = EntryText(month, day);
          // SQLITE_TRANSIENT makes SQLite copy the bytes, since key and text are destroyed at the
          // end of each iteration.
          sqlite3_bind_text(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
          sqlite3_bind_text(insert, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
          Check(sqlite3_step(insert), db, "inserting an entry");
          // Reset lets the one prepared statement run again with the next day's bindings.
          sqlite3_reset(insert);
        }
      }
    }
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "COMMIT");
    sqlite3_finalize(insert);
    // The handle is nulled after finalizing, so the catch block cannot finalize it a second time
    // if the count's prepare fails.
    insert = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT count(*) FROM Calendar", -1, &insert, nullptr), db, "counting");
    Check(sqlite3_step(insert), db, "counting");
    // Any row count other than 36,525, including rows the program already held, is treated as an
    // error.
    if (sqlite3_column_int(insert, 0) != kHundredYearRows) {
      throw std::runtime_error("the hundred-year board holds " + std::to_string(sqlite3_column_int(insert, 0)) +
                               " entries instead of " + std::to_string(kHundredYearRows));
    }
  } catch (...) {
    // Releases the statement and connection before rethrowing; both calls accept null.
    sqlite3_finalize(insert);
    sqlite3_close(db);
    throw;
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

std::string BuildFloor(const std::string& dir, const std::string& page, const std::string& cc) {
  const std::string source = dir + "/floor.c", program = dir + "/floor.cgi";
  {
    std::ofstream out(source, std::ios::binary);
    out << "#include <unistd.h>\n\nstatic const char page[] =";
    char octal[8];
    for (size_t i = 0; i < page.size(); ++i) {
      // A new string literal starts every 32 bytes; the C compiler joins adjacent literals into
      // one array.
      if (i % 32 == 0) out << "\n    \"";
      // Each byte becomes a three-digit octal escape, which keeps quotes, backslashes and
      // non-ASCII bytes intact. A following digit cannot extend an escape that already has three
      // digits.
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(page[i]));
      out << octal;
      if (i % 32 == 31 || i + 1 == page.size()) out << '"';
    }
    // sizeof page counts the literal's terminating NUL, hence the minus one. A short write makes
    // the floor exit 1.
    out << ";\n\nint main(void) { return write(1, page, sizeof page - 1) == sizeof page - 1 ? 0 : 1; }\n";
    if (!out) throw std::runtime_error("writing " + source);
  }
  // The compiler gets only PATH as its environment; -static avoids loading shared libraries when
  // the floor runs.
  ChildRun build = RunChild(cc, {"-O2", "-static", "-o", program, source}, {"PATH=/usr/bin:/bin"}, "");
  if (build.exit_status != 0) throw std::runtime_error("compiling the floor program with " + cc + " failed");
  return program;
}
