// The board end to end: month pages, the day editor and saves, through the
// built program in a fresh directory, compared byte for byte.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sqlite3.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "cgi_runner.h"
#include "expected_pages.h"
#ifdef CALENDAR_TEST_WITH_POSTGRESQL
#include "postgresql/pg_test_server.h"
#endif

namespace {

// What a browser sends for a form value: CP932 bytes (a character CP932
// cannot carry as a decimal reference), percent-encoded, blanks as "+".
std::string FormEncode(const std::string& utf8) {
  std::string bytes;
  iconv_t cd = iconv_open("CP932", "UTF-8");
  for (size_t i = 0; i < utf8.size();) {
    size_t len = 1;
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    if (b >= 0xF0) len = 4;
    else if (b >= 0xE0) len = 3;
    else if (b >= 0xC0) len = 2;
    std::string ch = utf8.substr(i, len);
    char out[8];
    char* in_p = ch.data();
    char* out_p = out;
    size_t in_left = ch.size(), out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<size_t>(-1)) {
      char32_t c = b >= 0xF0 ? ((b & 7) << 18) | ((ch[1] & 0x3F) << 12) | ((ch[2] & 0x3F) << 6) | (ch[3] & 0x3F)
                             : ((b & 0x0F) << 12) | ((ch[1] & 0x3F) << 6) | (ch[2] & 0x3F);
      bytes += "&#" + std::to_string(static_cast<unsigned long>(c)) + ";";
    } else {
      bytes.append(out, static_cast<size_t>(out_p - out));
    }
    i += len;
  }
  iconv_close(cd);
  std::string encoded;
  for (unsigned char c : bytes) {
    if (isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      encoded += static_cast<char>(c);
    } else if (c == ' ') {
      encoded += '+';
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return encoded;
}

// The value a browser shows in the editor's text area and would submit:
// the markup decoded, one line break after the start tag dropped, line
// breaks sent as CR LF.
std::string TextAreaValue(const std::string& page) {
  const std::string open = "<textarea rows=10 name=S1 cols=80>";
  size_t start = page.find(open) + open.size();
  std::string raw = Utf8(page.substr(start, page.find("</textarea>") - start));
  std::string lf;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    lf += raw[i] == '\r' ? '\n' : raw[i];
  }
  if (!lf.empty() && lf[0] == '\n') lf.erase(0, 1);
  std::string text;
  for (size_t i = 0; i < lf.size();) {
    if (lf[i] == '\n') {
      text += "\r\n";
      ++i;
      continue;
    }
    size_t semi = lf.find(';', i);
    auto starts = [&](const char* s) { return lf.compare(i, std::strlen(s), s) == 0; };
    if (starts("&lt;")) text += "<", i += 4;
    else if (starts("&gt;")) text += ">", i += 4;
    else if (starts("&amp;")) text += "&", i += 5;
    else if (starts("&#") && semi != std::string::npos) {
      bool hex = lf[i + 2] == 'x';
      unsigned long c = std::stoul(lf.substr(i + (hex ? 3 : 2), semi - i), nullptr, hex ? 16 : 10);
      std::string u;
      if (c < 0x80) u += static_cast<char>(c);
      else if (c < 0x800) u += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
      else if (c < 0x10000)
        u += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
      else
        u += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
      text += u;
      i = semi + 1;
    } else {
      text += lf[i++];
    }
  }
  return text;
}

// The stored rows of one day: how many, and the last one's caldata, with
// "<Null>" standing for Null.
struct StoredRows {
  int count = 0;
  std::string caldata;
};

StoredRows Stored(const BoardDirectory& dir, const std::string& day_key) {
  StoredRows rows;
#ifdef CALENDAR_TEST_WITH_POSTGRESQL
  if (!dir.database_url().empty()) {
    for (const auto& caldata :
         QueryColumn(dir.database_url(), "SELECT caldata FROM \"Calendar\" WHERE \"Date\" = $1", {day_key})) {
      ++rows.count;
      rows.caldata = caldata.value_or("<Null>");
    }
    return rows;
  }
#endif
  sqlite3* db = nullptr;
  sqlite3_open_v2(dir.database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT caldata FROM Calendar WHERE \"Date\" = ?1", -1, &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, day_key.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    ++rows.count;
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    rows.caldata = text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, 0))) : "<Null>";
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// Runs sql, which returns no rows, on the board's store behind the
// program's back; false when the store refuses it.
bool ExecuteOnStore(const BoardDirectory& dir, const std::string& sql) {
#ifdef CALENDAR_TEST_WITH_POSTGRESQL
  if (!dir.database_url().empty()) {
    try {
      QueryColumn(dir.database_url(), sql);
      return true;
    } catch (const std::runtime_error&) {
      return false;
    }
  }
#endif
  sqlite3* db = nullptr;
  bool done = sqlite3_open(dir.database().c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return done;
}

// Posts the editor's form for day_key with the text (UTF-8) as a browser would.
CgiResult Save(const BoardDirectory& dir, const std::string& day_key, const std::string& text) {
  std::string body = "hidden=" + day_key + "&S1=" + FormEncode(text) + "&B2=" + FormEncode("送信");
  return RunCgi(dir.program(), PostEnv(body), body);
}

TEST(BoardCgi, MonthPageLineByLine) {
  BoardDirectory dir;
  ASSERT_EQ(TitleOf(Save(dir, "19980701.dat", "x").output), "1998年7月");
  Save(dir, "19980705.dat", "a\r\nb");
  Save(dir, "19980710.dat", "<b>太字</b> &amp; ①～ｶﾞ");
  Save(dir, "19980720.dat", "to be cleared");
  Save(dir, "19980720.dat", "");
  Save(dir, "19980731.dat", "end");
  Save(dir, "19980801.dat", "next month");

  std::vector<MonthDay> days = EmptyDays(3, 31);  // 1 July 1998 was a Wednesday
  days[0].text = "x";
  days[4].text = "a\r<BR>b";
  days[9].text = "<b>太字</b> &amp; ①～ガ";
  days[30].text = "end";
  CgiResult r = RunCgi(dir.program(), GetEnv("month=199807"));
  EXPECT_EQ(r.output, MonthPage("1998年7月", "199807", "199806", "199808", days));
  EXPECT_EQ(Stored(dir, "19980720.dat").caldata, "<Null>");
}

TEST(BoardCgi, MonthKeysRollOverAndStayWithinFourDigitYears) {
  struct Case {
    std::string month;
    std::string title, prev, next;
  } cases[] = {
      {"199801", "1998年1月", "199712", "199802"}, {"199800", "1997年12月", "199711", "199801"},
      {"199813", "1999年1月", "199812", "199902"}, {"199899", "2006年3月", "200602", "200604"},
      {"000013", "0001年1月", "000101", "000102"}, {"999912", "9999年12月", "999911", "999912"},
  };
  BoardDirectory dir;
  for (const Case& c : cases) {
    CgiResult r = RunCgi(dir.program(), GetEnv("month=" + c.month));
    EXPECT_EQ(TitleOf(r.output), c.title) << c.month;
    EXPECT_NE(r.output.find("?month=" + c.prev + ">"), std::string::npos) << c.month;
    EXPECT_NE(r.output.find("?month=" + c.next + ">"), std::string::npos) << c.month;
  }
  for (std::string month : {"000001", "000000", "999913"}) {
    EXPECT_EQ(TitleOf(RunCgi(dir.program(), GetEnv("month=" + month)).output), CurrentMonthTitle()) << month;
  }
  auto rows = [&](const std::string& month) {
    std::string out = RunCgi(dir.program(), GetEnv("month=" + month)).output;
    int n = 0;
    for (size_t p = out.find("<tr>"); p != std::string::npos; p = out.find("<tr>", p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(rows("200002"), 29);
  EXPECT_EQ(rows("199902"), 28);
  EXPECT_EQ(rows("190002"), 28);
}

TEST(BoardCgi, DayEditor) {
  BoardDirectory dir;
  Save(dir, "19980720.dat", "<b>x</b> & y &#128512;");
  Save(dir, "19980721.dat", "\r\nafter a break");
  Save(dir, "19980722.dat", "cleared");
  Save(dir, "19980722.dat", "");
  struct Case {
    std::string day, textarea;
  } cases[] = {
      {"19980720.dat", "&lt;b&gt;x&lt;/b&gt; &amp; y &#128512;"},
      {"19980721.dat", "\r\n\r\nafter a break"},
      {"19980722.dat", ""},  // Null
      {"19981231.dat", ""},  // no row
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunCgi(dir.program(), GetEnv("date=" + c.day)).output, EditorPage(c.day, c.textarea)) << c.day;
  }
}

TEST(BoardCgi, SaveStoresReplacesAndClears) {
  struct Step {
    std::string text;
    int rows;
    std::string caldata;
  } steps[] = {
      {"", 0, ""},                  // no row, empty text: nothing stored
      {"first", 1, "first"},        // no row: added
      {"second", 1, "second"},      // replaced
      {"", 1, "<Null>"},            // cleared, the row stays
      {"third", 1, "third"},
  };
  BoardDirectory dir;
  for (const Step& s : steps) {
    CgiResult r = Save(dir, "19980131.dat", s.text);
    EXPECT_EQ(TitleOf(r.output), "1998年1月") << s.text;
    StoredRows stored = Stored(dir, "19980131.dat");
    EXPECT_EQ(stored.count, s.rows) << s.text;
    EXPECT_EQ(stored.caldata, s.caldata) << s.text;
  }
  std::string twice = "hidden=19980201.dat&S1=a&S1=b";
  RunCgi(dir.program(), PostEnv(twice), twice);
  EXPECT_EQ(Stored(dir, "19980201.dat").caldata, "a;b");
}

TEST(BoardCgi, DispatchPicksThePageByTheFirstWellShapedKey) {
  struct Case {
    std::string query, body, title;
  } cases[] = {
      {"", "", CurrentMonthTitle()},
      {"month=19987", "", CurrentMonthTitle()},
      {"month=1998-7", "", CurrentMonthTitle()},
      {"month=199807&month=199808", "", CurrentMonthTitle()},  // joined by ";"
      {"date=19980720.DAT&month=199807", "", "1998年7月"},
      {"date=1998072.dat&month=199807", "", "1998年7月"},
      {"month=199813", "", "1999年1月"},
      {"date=19980720.dat", "hidden=19980721.dat&S1=x", "(19980720.dat)の書き込み"},
      {"", "hidden=19980721.dat&S1=saved&month=200001", "1998年7月"},
  };
  for (const Case& c : cases) {
    BoardDirectory dir;
    CgiResult r = c.body.empty() ? RunCgi(dir.program(), GetEnv(c.query)) : RunCgi(dir.program(), PostEnv(c.body, c.query), c.body);
    EXPECT_EQ(TitleOf(r.output), c.title) << c.query << " " << c.body;
  }
  BoardDirectory dir;
  RunCgi(dir.program(), PostEnv("hidden=19980721.dat&S1=x", "date=19980720.dat"), "hidden=19980721.dat&S1=x");
  EXPECT_EQ(Stored(dir, "19980721.dat").count, 0);  // the editor won; nothing saved
}

// A row under a key that is well shaped but no day must not hide the days
// after it.
TEST(BoardCgi, BogusDayKeyDoesNotBlankTheMonth) {
  BoardDirectory dir;
  Save(dir, "19980200.dat", "day zero");
  Save(dir, "19980201.dat", "first");
  Save(dir, "19980215.dat", "middle");
  Save(dir, "19980232.dat", "past the end");
  std::vector<MonthDay> days = EmptyDays(0, 28);
  days[0].text = "first";
  days[14].text = "middle";
  EXPECT_EQ(RunCgi(dir.program(), GetEnv("month=199802")).output,
            MonthPage("1998年2月", "199802", "199801", "199803", days));
}

// Keys with a month's digits but no day of it ("yyyymm00.dat", "yyyymm32.dat"
// to "yyyymm99.dat") are never shown, so a view must not read them: planted
// with a MiB each, they leave the page and the program's memory as they were.
TEST(BoardCgi, RowsOfNoDayOfTheMonthAreNotRead) {
  BoardDirectory dir;
  Save(dir, "19980201.dat", "first");
  Save(dir, "19980228.dat", "last");
  std::vector<MonthDay> days = EmptyDays(0, 28);
  days[0].text = "first";
  days[27].text = "last";
  const std::string expected = MonthPage("1998年2月", "199802", "199801", "199803", days);
  CgiResult plain = RunCgi(dir.program(), GetEnv("month=199802"));
  ASSERT_EQ(plain.output, expected);

  // A MiB of text in either store.
  const std::string mib = dir.database_url().empty() ? "hex(zeroblob(524288))" : "repeat('0', 1048576)";
  std::vector<std::string> bogus = {"19980200.dat", "19980229.dat", "19980230.dat", "19980231.dat"};
  for (int day = 32; day <= 99; ++day) bogus.push_back("199802" + std::to_string(day) + ".dat");
  for (const std::string& key : bogus) {
    EXPECT_TRUE(ExecuteOnStore(dir, "INSERT INTO \"Calendar\" VALUES ('" + key + "', " + mib + ")")) << key;
  }

  CgiResult planted = RunCgi(dir.program(), GetEnv("month=199802"));
  EXPECT_EQ(planted.output, expected);
  // 72 MiB of rows would cost over 300 MiB as the page's text.
  EXPECT_LT(planted.peak_rss_kib, plain.peak_rss_kib + 16 * 1024);
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A site that copied its old directory keeps an Access file under the
// database's name: every request gets the 500 page naming the import
// command, and the file stays byte for byte as it was.
TEST(BoardCgi, AnAccessFileInPlaceIsNamedAndLeftAsItWas) {
  std::string filler;
  for (int i = 0; i < 4096; ++i) filler += static_cast<char>(i * 7 % 251);
  struct Case {
    std::string name, bytes;
    bool access;
  } cases[] = {
      {"Jet4 calendar", FileBytes(CALENDAR_TEST_FIXTURES "/access/calendar_jet4.mdb"), true},
      {"ACE header", std::string("\0\1\0\0Standard ACE DB\0", 20) + filler, true},
      {"other bytes", filler, false},
  };
  for (const Case& c : cases) {
    ASSERT_GT(c.bytes.size(), 4000u) << c.name;
    BoardDirectory dir;
    if (!dir.database_url().empty()) GTEST_SKIP() << "a file in the database's place concerns the SQLite store";
    std::ofstream(dir.database(), std::ios::binary) << c.bytes;
    const std::string save = "hidden=19980720.dat&S1=x";
    const CgiResult results[] = {RunCgi(dir.program(), GetEnv("month=199807")),
                                 RunCgi(dir.program(), GetEnv("date=19980720.dat")),
                                 RunCgi(dir.program(), PostEnv(save), save)};
    for (const CgiResult& r : results) {
      EXPECT_EQ(r.exit_status, 1) << c.name;
      EXPECT_EQ(r.output.rfind(HeaderBytes("500 Internal Server Error"), 0), 0u) << c.name;
      const std::string page = Utf8(r.output);
      EXPECT_EQ(page.find("is a Microsoft Access database") != std::string::npos, c.access) << c.name;
      EXPECT_EQ(page.find("calendar-admin import-access") != std::string::npos, c.access) << c.name;
    }
    EXPECT_TRUE(FileBytes(dir.database()) == c.bytes) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir.database() + "-journal")) << c.name;
  }
}

TEST(BoardCgi, ConcurrentFirstSavesOfOneDayLeaveOneRow) {
  BoardDirectory dir;
  RunCgi(dir.program(), GetEnv(""));  // the database exists before the race
  std::vector<std::thread> writers;
  std::vector<std::string> titles(8);
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([&, i] { titles[i] = TitleOf(Save(dir, "19980720.dat", "writer " + std::to_string(i)).output); });
  }
  for (std::thread& t : writers) t.join();
  for (const std::string& title : titles) EXPECT_EQ(title, "1998年7月");
  StoredRows stored = Stored(dir, "19980720.dat");
  EXPECT_EQ(stored.count, 1);
  EXPECT_EQ(stored.caldata.substr(0, 7), "writer ");
}

TEST(BoardCgi, FirstRequestCreatesTheDatabaseWithAUniqueKey) {
  BoardDirectory dir;
  RunCgi(dir.program(), GetEnv("month=199807"));
  EXPECT_TRUE(ExecuteOnStore(dir, "INSERT INTO \"Calendar\" VALUES ('19980720.dat', 'a')"));
  EXPECT_FALSE(ExecuteOnStore(dir, "INSERT INTO \"Calendar\" VALUES ('19980720.dat', 'b')"));
  EXPECT_EQ(Stored(dir, "19980720.dat").caldata, "a");
}

// Opening a day and submitting it unchanged stores exactly the same text.
TEST(BoardCgi, UnchangedResubmissionStoresTheSameText) {
  const std::string texts[] = {
      "<b>x</b> & y &#128512;",
      "&lt;not a tag&gt; &amp;amp; 100% \"quoted\" 'single' a+b=c",
      "\r\nstarts with a break\r\n\r\nand ends with one\r\n",
      "漢字 ひらがな カタカナ ～ ① ㈱ ｶﾀｶﾅ",
  };
  for (const std::string& text : texts) {
    BoardDirectory dir;
    Save(dir, "19980720.dat", text);
    std::string stored = Stored(dir, "19980720.dat").caldata;
    for (int round = 0; round < 2; ++round) {
      std::string shown = TextAreaValue(RunCgi(dir.program(), GetEnv("date=19980720.dat")).output);
      Save(dir, "19980720.dat", shown);
      EXPECT_EQ(Stored(dir, "19980720.dat").caldata, stored) << text;
    }
  }
}

#ifndef CALENDAR_TEST_WITH_POSTGRESQL
// A build without the PostgreSQL store answers every request that selects
// PostgreSQL with the 500 page, and never falls back to the SQLite file.
TEST(BoardCgi, ABuildWithoutPostgresRefusesADatabaseUrl) {
  BoardDirectory dir;
  const std::string save = "hidden=19980720.dat&S1=x";
  const std::string url = "host=db.example password=Secret-5";
  const CgiResult results[] = {RunCgi(dir.program(), With(GetEnv("month=199807"), "CALENDAR_DATABASE_URL", url)),
                               RunCgi(dir.program(), With(GetEnv("date=19980720.dat"), "CALENDAR_DATABASE_URL", url)),
                               RunCgi(dir.program(), With(PostEnv(save), "CALENDAR_DATABASE_URL", url), save)};
  for (const CgiResult& r : results) {
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.output.rfind(HeaderBytes("500 Internal Server Error"), 0), 0u) << r.output;
    EXPECT_NE(r.output.find("this build has no PostgreSQL store"), std::string::npos) << r.output;
    EXPECT_EQ((r.output + r.log).find("Secret-5"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.database()));
  // A request header of that name is no setting.
  CgiResult header = RunCgi(dir.program(), With(GetEnv("month=199807"), "HTTP_CALENDAR_DATABASE_URL", url));
  EXPECT_EQ(TitleOf(header.output), "1998年7月");
}
#endif

}  // namespace
