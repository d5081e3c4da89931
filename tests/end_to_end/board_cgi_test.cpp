// The board end to end: month pages, the day editor and saves, through the
// built program in a fresh directory, compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "support/cgi_runner.h"
#include "end_to_end/expected_pages.h"
#include "reliability/board_probe.h"
#include "store/sqlite_handle.h"

namespace {

// The stored row of one day: count 0 without one; its caldata, with "<Null>"
// standing for Null. Fails the test when the database cannot be read.
struct StoredRows {
  int count = 0;
  std::string caldata;
};

StoredRows Stored(const BoardDirectory& dir, const std::string& day_key) {
  StoredRows rows;
  for (const StoredRow& row : BoardRows(dir)) {
    if (row.date != day_key) continue;
    ++rows.count;
    rows.caldata = row.caldata.value_or("<Null>");
  }
  return rows;
}

// Posts the editor's form for day_key with the text (UTF-8) as a browser would.
CgiResult Save(const BoardDirectory& dir, const std::string& day_key, const std::string& text) {
  std::string body = EditorSubmission(day_key, text);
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
    std::string query, body, title;  // no title: the current month
  } cases[] = {
      {"", "", ""},
      {"month=19987", "", ""},
      {"month=1998-7", "", ""},
      {"month=199807&month=199808", "", ""},  // joined by ";"
      {"date=19980720.DAT&month=199807", "", "1998年7月"},
      {"date=1998072.dat&month=199807", "", "1998年7月"},
      {"month=199813", "", "1999年1月"},
      {"date=19980720.dat", "hidden=19980721.dat&S1=x", "(19980720.dat)の書き込み"},
      {"", "hidden=19980721.dat&S1=saved&month=200001", "1998年7月"},
  };
  for (const Case& c : cases) {
    BoardDirectory dir;
    CgiResult r;
    MonthTitles current = CurrentMonthTitlesAround([&] {
      r = c.body.empty() ? RunCgi(dir.program(), GetEnv(c.query)) : RunCgi(dir.program(), PostEnv(c.body, c.query), c.body);
    });
    const std::string title = TitleOf(r.output);
    EXPECT_EQ(title, c.title.empty() ? current.Matching(title) : c.title) << c.query << " " << c.body;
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
  // Planted from a child process: a program's peak memory counts from the
  // test process it was forked from, which must not have held the rows.
  pid_t planter = fork();
  ASSERT_GE(planter, 0);
  if (planter == 0) {
    bool planted_all = true;
    for (const std::string& key : bogus) {
      planted_all = ExecuteOnBoardStore(dir, "INSERT INTO \"Calendar\" VALUES ('" + key + "', " + mib + ")") &&
                    planted_all;
    }
    _exit(planted_all ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(planter, &status, 0), planter);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "planting the rows failed";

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

// The database holds entries, addresses and logins: the board makes it, and
// so its journals, for its owner alone, whatever the server's umask; a file
// the site owner made keeps the mode they gave it.
TEST(BoardCgi, TheDatabaseItMakesIsTheOwnersOnly) {
  BoardDirectory dir;
  if (!dir.database_url().empty()) GTEST_SKIP() << "the SQLite store's file";
  auto mode_of = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  const mode_t mask = umask(022);
  ASSERT_EQ(Save(dir, "19980720.dat", "new").exit_status, 0);
  EXPECT_EQ(mode_of(dir.database()), 0600u);
  // A write-ahead log lasts while a connection is open: the kept process's.
  calendar::SqliteDatabase(dir.database(), "calendar.mdb").Execute("PRAGMA journal_mode = WAL");
  {
    const std::unique_ptr<RequestRunner> kept = MakeRunner(RunMode::kFastCgi, dir.program());
    const std::string body = EditorSubmission("19980721.dat", "logged");
    ASSERT_EQ(kept->Run(PostEnv(body), body).exit_status, 0);
    EXPECT_EQ(mode_of(dir.database() + "-wal"), 0600u);
  }

  BoardDirectory own;
  std::ofstream(own.database()).close();
  ASSERT_EQ(chmod(own.database().c_str(), 0644), 0);
  ASSERT_EQ(Save(own, "19980720.dat", "kept mode").exit_status, 0);
  EXPECT_EQ(mode_of(own.database()), 0644u);
  EXPECT_EQ(Stored(own, "19980720.dat").caldata, "kept mode");
  umask(mask);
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
  EXPECT_TRUE(ExecuteOnBoardStore(dir, "INSERT INTO \"Calendar\" VALUES ('19980720.dat', 'a')"));
  EXPECT_FALSE(ExecuteOnBoardStore(dir, "INSERT INTO \"Calendar\" VALUES ('19980720.dat', 'b')"));
  EXPECT_EQ(Stored(dir, "19980720.dat").caldata, "a");
}

// Opening a day and submitting it unchanged stores exactly the same text.
TEST(BoardCgi, UnchangedResubmissionStoresTheSameText) {
  const std::string texts[] = {
      "<b>x</b> & y &#128512;",
      "&lt;not a tag&gt; &amp;amp; 100% \"quoted\" 'single' a+b=c",
      "\r\nstarts with a break\r\n\r\nand ends with one\r\n",
      "漢字 ひらがな カタカナ ～ ① ㈱ ｶﾀｶﾅ",
      // References a browser never sends: written so that they come back as text.
      "&#60;b&#62;bold&#60;/b&#62;", "A&#38;B", "&#65;&#x42;", "&#12354;", "&#128;", "&#x1F600;", "&#0128512;",
      "&#0;", "&#165;&#8254;&#8722;", "&#1114112;&#55296;&#99999999999;",
      // References a browser does send: kept live, and sent back the same.
      "&#128512; &#12316; &#160; &#1114111;",
  };
  for (const std::string& text : texts) {
    BoardDirectory dir;
    Save(dir, "19980720.dat", text);
    std::string stored = Stored(dir, "19980720.dat").caldata;
    for (int round = 0; round < 2; ++round) {
      std::string shown = EditorText(RunCgi(dir.program(), GetEnv("date=19980720.dat")).output);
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
    EXPECT_EQ((r.output + r.error).find("Secret-5"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.database()));
  // A request header of that name is no setting.
  CgiResult header = RunCgi(dir.program(), With(GetEnv("month=199807"), "HTTP_CALENDAR_DATABASE_URL", url));
  EXPECT_EQ(TitleOf(header.output), "1998年7月");
}
#endif

}  // namespace
