// The modern view (view = modern in calendar.conf) end to end, through the
// built program as a web server runs it: UTF-8 pages with today and the
// holidays marked, the save's redirect, form bodies in UTF-8 and in the
// Shift_JIS a page cached before the switch sends, and the jump form.
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <fstream>

#include "support/cgi_runner.h"
#include "reliability/board_probe.h"
#include "store/store_location.h"

using namespace calendar;

namespace {

const std::string kHeader =
    "Content-type: text/html; charset=utf-8\r\n"
    "Content-Security-Policy: script-src 'none'; object-src 'none'; base-uri 'none'; form-action 'self'\r\n\r\n";

void WriteSettings(const BoardDirectory& dir, const std::string& lines) {
  std::ofstream(dir.path() + "/calendar.conf") << lines;
}

bool Has(const std::string& page, const std::string& part) { return page.find(part) != std::string::npos; }

std::string Title(const std::string& page) {
  size_t start = page.find("<title>");
  size_t end = page.find("</title>");
  return start == std::string::npos || end == std::string::npos ? "" : page.substr(start + 7, end - start - 7);
}

// The list item of day (1-31) on a month page, from its opening tag to the next one.
std::string DayItem(const std::string& page, int day) {
  const std::string link = std::string(">").append(std::to_string(day)).append("日(");
  size_t pos = 0;
  while ((pos = page.find("<li id=", pos)) != std::string::npos) {
    size_t end = page.find("<li id=", pos + 1);
    std::string item = page.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (Has(item, link)) return item;
    pos = end;
  }
  return "";
}

// Today's date in Asia/Tokyo (no daylight saving since 1951), as "yyyymmdd".
std::string TokyoToday() {
  std::time_t now = std::time(nullptr) + 9 * 3600;
  std::tm t{};
  gmtime_r(&now, &t);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &t);
  return text;
}

std::unique_ptr<CalendarStore> OpenBoardStore(const BoardDirectory& dir) {
  return OpenStore(StoreLocation::Of(dir.database_url().empty() ? dir.database() : dir.database_url()), "cgi_tests");
}

std::string StoredText(const BoardDirectory& dir, const std::string& day_key) {
  for (const StoredRow& row : BoardRows(dir)) {
    if (row.date == day_key) return row.caldata.value_or("<Null>");
  }
  return "<none>";
}

TEST(ModernView, PagesAreUtf8WithTodayHolidaysAndWeekdaysMarked) {
  BoardDirectory dir;
  WriteSettings(dir, "view = modern\nholidays = japan\ntime_zone = Asia/Tokyo\n");
  const std::string month = RunCgi(dir.program(), GetEnv("month=202601")).output;
  ASSERT_EQ(month.substr(0, month.find("<!DOCTYPE html>")), "Status: 200 OK\r\n" + kHeader) << month;
  for (const char* part : {"<html lang=\"ja\">", "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
                           "<title>2026年1月 - カレンダー形式掲示板(ADO ZOKRAN)</title>",
                           "href=\"/cgi-bin/calendar.cgi?month=202512\" rel=\"prev\"",
                           "<form class=\"jump\" method=\"get\" action=\"/cgi-bin/calendar.cgi\">", "</html>\r\n"}) {
    EXPECT_TRUE(Has(month, part)) << part;
  }
  struct Day {
    int day;
    std::string item_start;
    std::string holiday;
  } days[] = {
      {1, "<li id=\"d1\" class=\"day sun\"><a href=\"/cgi-bin/calendar.cgi?date=20260101.dat\">1日(木)</a>", "元日"},
      {2, "<li id=\"d2\" class=\"day\"><a href=\"/cgi-bin/calendar.cgi?date=20260102.dat\">2日(金)</a>", ""},
      {3, "<li id=\"d3\" class=\"day sat\"><a", ""},
      {4, "<li id=\"d4\" class=\"day sun\"><a", ""},
      {12, "<li id=\"d12\" class=\"day sun\"><a", "成人の日"},  // the second Monday
  };
  for (const Day& d : days) {
    const std::string item = DayItem(month, d.day);
    EXPECT_EQ(item.substr(0, d.item_start.size()), d.item_start) << d.day;
    EXPECT_EQ(Has(item, "<span class=\"holiday\">"), !d.holiday.empty()) << d.day;
    if (!d.holiday.empty()) {
      EXPECT_TRUE(Has(item, d.holiday)) << d.day;
    }
  }

  // Today, in the site's zone, on the current month's page and nowhere else.
  std::string today, page, next_page;
  for (int tries = 0; tries < 2 && (today.empty() || today != TokyoToday()); ++tries) {
    today = TokyoToday();
    page = RunCgi(dir.program(), GetEnv("")).output;
    const int months = std::stoi(today.substr(0, 4)) * 12 + std::stoi(today.substr(4, 2));  // of the next month, less 1
    char next[16];
    std::snprintf(next, sizeof next, "%04d%02d", months / 12, months % 12 + 1);
    next_page = RunCgi(dir.program(), GetEnv(std::string("month=").append(next))).output;
  }
  const std::string today_item = DayItem(page, std::stoi(today.substr(6, 2)));
  EXPECT_TRUE(Has(today_item, " today\"><a href=\"/cgi-bin/calendar.cgi?date=" + today + ".dat\" aria-current=\"date\">"))
      << today_item;
  EXPECT_EQ(page.find("aria-current"), page.rfind("aria-current"));
  EXPECT_FALSE(Has(month, "aria-current") && today.substr(0, 6) != "202601");
  // On a phone the current month opens at today's row: its page links to the
  // row, and the links from the neighbouring months lead to it.
  const std::string row = std::string("d").append(std::to_string(std::stoi(today.substr(6, 2))));
  EXPECT_EQ(today_item.substr(0, row.size() + 9), "<li id=\"" + row + "\"") << today_item;
  EXPECT_TRUE(Has(page, "<a class=\"to-today\" href=\"#" + row + "\">今日</a>"));
  EXPECT_TRUE(Has(next_page, "href=\"/cgi-bin/calendar.cgi?month=" + today.substr(0, 6) + "#" + row + "\" rel=\"prev\""));
  EXPECT_FALSE(Has(next_page, "class=\"to-today\""));
  EXPECT_FALSE(Has(month, "class=\"to-today\"") && today.substr(0, 6) != "202601");

  const std::string editor = RunCgi(dir.program(), GetEnv("date=20260112.dat")).output;
  EXPECT_EQ(editor.substr(0, editor.find("<!DOCTYPE html>")), "Status: 200 OK\r\n" + kHeader);
  for (const char* part : {"<h1 class=\"sun\">2026年1月12日(月) <span class=\"holiday\">成人の日</span></h1>",
                           "<a class=\"back\" href=\"/cgi-bin/calendar.cgi?month=202601\">2026年1月に戻る</a>",
                           "<form method=\"post\" action=\"/cgi-bin/calendar.cgi\" accept-charset=\"UTF-8\">",
                           "<input type=\"hidden\" name=\"_charset_\">",
                           "<input type=\"hidden\" name=\"hidden\" value=\"20260112.dat\">",
                           "<textarea id=\"S1\" name=\"S1\" rows=\"12\"></textarea>"}) {
    EXPECT_TRUE(Has(editor, part)) << part;
  }

  // Holidays off: the same days without names; Sunday stays red.
  WriteSettings(dir, "view = modern\n");
  const std::string plain = RunCgi(dir.program(), GetEnv("month=202601")).output;
  EXPECT_FALSE(Has(plain, "class=\"holiday\""));
  EXPECT_EQ(DayItem(plain, 12).substr(0, 30), "<li id=\"d12\" class=\"day\"><a hr");
  EXPECT_EQ(DayItem(plain, 4).substr(0, 33), "<li id=\"d4\" class=\"day sun\"><a hr");
}

// A save answers 303 to the month with the day marked; the body is read in
// the encoding it says it is in, UTF-8 from the modern editor, Shift_JIS
// from a classic page cached before the switch (which sends no _charset_).
TEST(ModernView, SavesFromUtf8AndShiftJisFormsRedirectToTheMarkedMonth) {
  const std::string text = "あ😀①ｶﾞ<b>太字</b> &amp;\r\n次の行";
  const std::string utf8_text = "%E3%81%82%F0%9F%98%80%E2%91%A0%EF%BD%B6%EF%BE%9E%3Cb%3E%E5%A4%AA%E5%AD%97%3C%2Fb%3E+"
                                "%26amp%3B%0D%0A%E6%AC%A1%E3%81%AE%E8%A1%8C";
  struct Case {
    const char* what;
    std::string day;
    std::string body;
    std::string stored;
  } cases[] = {
      {"UTF-8, _charset_ first", "01", "_charset_=UTF-8&hidden=19980701.dat&S1=" + utf8_text,
       "あ😀①ガ<b>太字</b> &amp;\r\n次の行"},
      {"UTF-8, _charset_ last", "02", "hidden=19980702.dat&S1=" + utf8_text + "&_charset_=UTF-8",
       "あ😀①ガ<b>太字</b> &amp;\r\n次の行"},
      {"Shift_JIS without _charset_", "03", EditorSubmission("19980703.dat", text),
       "あ&#128512;①ガ<b>太字</b> &amp;\r\n次の行"},
      {"Shift_JIS with _charset_", "04", "_charset_=Shift_JIS&" + EditorSubmission("19980704.dat", text),
       "あ&#128512;①ガ<b>太字</b> &amp;\r\n次の行"},
  };
  BoardDirectory dir;
  WriteSettings(dir, "view = modern\n");
  for (const Case& c : cases) {
    const CgiResult saved = RunCgi(dir.program(), PostEnv(c.body), c.body);
    // The day's anchor brings its row into view; the browser keeps it to itself.
    const std::string day = std::to_string(std::stoi(c.day));
    const std::string location = "/cgi-bin/calendar.cgi?month=199807&saved=" + day;
    EXPECT_EQ(saved.output, "Status: 303 See Other\r\nLocation: " + location + "#d" + day + "\r\n" + kHeader) << c.what;
    EXPECT_EQ(StoredText(dir, "199807" + c.day + ".dat"), c.stored) << c.what;

    // What the browser then loads, as often as it is reloaded, stores nothing.
    const size_t versions = OpenBoardStore(dir)->ListVersions({}).size();
    const auto rows = BoardRows(dir);
    std::string page;
    for (int reload = 0; reload < 2; ++reload) page = RunCgi(dir.program(), GetEnv(location.substr(22))).output;
    EXPECT_EQ(OpenBoardStore(dir)->ListVersions({}).size(), versions) << c.what;
    EXPECT_EQ(BoardRows(dir), rows) << c.what;
    EXPECT_TRUE(Has(page, "<p class=\"notice\" role=\"status\">7月" + std::to_string(std::stoi(c.day)) +
                              "日の書き込みを保存しました。</p>"))
        << c.what;
    const std::string item = DayItem(page, std::stoi(c.day));
    EXPECT_TRUE(Has(item, " saved\"><a")) << item;
    // Markup is shown as markup, line feeds as line breaks, as the classic
    // page does; references are written as the characters they name.
    EXPECT_TRUE(Has(item, "<div class=\"entry\">あ😀①ガ<b>太字</b> &amp;\n<br>次の行</div></li>\r\n")) << item;
  }
  // The editor shows the text to be sent back unchanged.
  const std::string editor = RunCgi(dir.program(), GetEnv("date=19980701.dat")).output;
  EXPECT_TRUE(Has(editor, "<textarea id=\"S1\" name=\"S1\" rows=\"12\">あ😀①ガ&lt;b&gt;太字&lt;/b&gt; &amp;amp;\r\n次の行"
                          "</textarea>"));
}

// An entry's markup is kept only where it cannot run, load, restyle the page
// or send the visitor elsewhere; its text stays, and the classic view still
// shows the entry's bytes as they are.
TEST(ModernView, EntriesCannotActRestyleOrSendVisitorsElsewhere) {
  struct Case {
    int day;
    std::string entry;
    std::string shown;  // what the modern page's entry holds
  } cases[] = {
      {1, "<meta http-equiv=refresh content=\"0;url=https://evil.example/\">移動", "移動"},
      {2, "<iframe src=\"https://evil.example/\">中</iframe>枠<frameset><frame src=x></frameset>", "枠"},
      {3, "<style>body{display:none}</style>様式<link rel=stylesheet href=https://evil.example/s.css>", "様式"},
      {4, "<script>alert(1)</script>台本<svg><script>alert(2)</script></svg>", "台本"},
      {5, "<a href=\"jav&#x61;script:alert(1)\">一</a><a href=\" JaVaScRiPt:alert(1)\">二</a>"
          "<a href=\"java\tscript:alert(1)\">三</a><a href=\"data:text/html,x\">四</a>",
       "一二三四"},
      {6, "<img src=x onerror=alert(1)><p style=\"position:fixed\" onclick=alert(1)>段落</p>",
       "<img src=\"x\"><p>段落</p>"},
      {7, "<form action=https://evil.example/><form><input name=a>入力<button>送る</button></form>"
          "<base href=https://evil.example/>",
       "入力送る"},
      {8, "<object data=x>代替</object><embed src=x><b>閉じない<i", "代替<b>閉じない</b>"},
      {9, "</div></li></ol><iframe src=x></iframe><meta http-equiv=refresh content=0>外", "外"},
      {10, "<a href=https://example.org/ target=_top>良い</a>",
       "<a href=\"https://example.org/\" rel=\"nofollow ugc noopener\">良い</a>"},
  };
  BoardDirectory dir;
  WriteSettings(dir, "view = modern\n");
  for (const Case& c : cases) {
    const std::string body = EditorSubmission("199807" + std::string(c.day < 10 ? "0" : "") +
                                                  std::to_string(c.day) + ".dat", c.entry);
    ASSERT_EQ(StatusOf(RunCgi(dir.program(), PostEnv(body), body).output), "303 See Other") << c.entry;
  }
  const std::string page = RunCgi(dir.program(), GetEnv("month=199807")).output;
  for (const Case& c : cases) {
    std::string item = DayItem(page, c.day);
    EXPECT_TRUE(Has(item, "<div class=\"entry\">" + c.shown + "</div></li>\r\n")) << item;
    for (char& ch : item) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const char* part : {"<meta", "<iframe", "<frame", "<style", "<link", "<script", "<svg", "<form", "<input",
                             "<button", "<base", "<object", "<embed", "javascript:", "data:", " on", "style=",
                             "evil.example", "</ol>"}) {
      EXPECT_FALSE(Has(item, part)) << part << " in " << item;
    }
  }
  // The classic view writes the entries as stored.
  WriteSettings(dir, "");
  const std::string classic = Utf8(RunCgi(dir.program(), GetEnv("month=199807")).output);
  for (const Case& c : cases) EXPECT_TRUE(Has(classic, c.entry)) << c.entry;
}

// The same limit and refusal as the classic view, counted in characters.
TEST(ModernView, AnEntryOverTheLimitIsRefusedAsInTheClassicView) {
  BoardDirectory dir;
  WriteSettings(dir, "view = modern\n");
  RunCgi(dir.program(), GetEnv(""));  // makes the store
  std::string over = "_charset_=UTF-8&hidden=19980720.dat&S1=";
  for (int i = 0; i < 65536; ++i) over += "%E3%81%82";
  const CgiResult r = RunCgi(dir.program(), PostEnv(over), over);
  EXPECT_EQ(StatusOf(r.output), "413 Content Too Large");
  EXPECT_EQ(StoredText(dir, "19980720.dat"), "<none>");
}

// A UTF-8 page cannot carry U+0000: the modern form refuses it, whatever the
// form's charset, and an entry that holds it (saved in the classic view)
// reaches no modern page as a raw NUL.
TEST(ModernView, TheCharacterNulIsRefusedAndNeverWritten) {
  BoardDirectory dir;
  WriteSettings(dir, "view = modern\n");
  RunCgi(dir.program(), GetEnv(""));  // makes the store
  for (const std::string body : {"_charset_=UTF-8&hidden=19980720.dat&S1=a%00b", "hidden=19980720.dat&S1=a%00b"}) {
    const CgiResult r = RunCgi(dir.program(), PostEnv(body), body);
    EXPECT_EQ(StatusOf(r.output), "400 Bad Request") << body;
    EXPECT_TRUE(Has(r.error, "U+0000")) << r.error;
    EXPECT_EQ(StoredText(dir, "19980720.dat"), "<none>") << body;
  }
  if (!dir.database_url().empty()) return;  // PostgreSQL cannot hold it at all

  WriteSettings(dir, "view = classic\n");
  const std::string classic = "hidden=19980720.dat&S1=a%00b";
  ASSERT_EQ(RunCgi(dir.program(), PostEnv(classic), classic).exit_status, 0);
  ASSERT_EQ(StoredText(dir, "19980720.dat"), std::string("a\0b", 3));
  WriteSettings(dir, "view = modern\n");
  const std::string editor = RunCgi(dir.program(), GetEnv("date=19980720.dat")).output;
  EXPECT_TRUE(Has(editor, "rows=\"12\">a\uFFFD" "b</textarea>")) << editor;
  for (const std::string& page : {editor, RunCgi(dir.program(), GetEnv("month=199807")).output}) {
    EXPECT_EQ(StatusOf(page), "200 OK");
    EXPECT_EQ(page.find('\0'), std::string::npos);
  }
}

TEST(ModernView, TheJumpFormOpensAnyMonth) {
  struct Case {
    std::string query;
    std::string title;  // empty: the current month
  } cases[] = {
      {"y=1998&m=7", "1998年7月"},   {"y=1&m=1", "1年1月"},   {"y=9999&m=12", "9999年12月"},
      {"y=0&m=7", ""},            {"y=1998&m=13", ""},     {"y=10000&m=1", ""},
      {"y=19a8&m=7", ""},         {"y=1998", ""},          {"month=199807&y=2001&m=1", "1998年7月"},
  };
  BoardDirectory dir;
  WriteSettings(dir, "view = modern\n");
  for (const Case& c : cases) {
    std::string title;
    const MonthTitles current = CurrentMonthTitlesAround(
        [&] { title = Title(RunCgi(dir.program(), GetEnv(c.query)).output); });
    EXPECT_EQ(title, (c.title.empty() ? current.Matching(title.substr(0, title.find(' '))) : c.title) +
                         " - カレンダー形式掲示板(ADO ZOKRAN)")
        << c.query;
  }
}

// With the feeds on, the modern month page links them as the classic one
// does: a feed readers' link in its head and the two subscriptions.
TEST(ModernView, LinksTheFeedsOnlyWhenTheyAreOn) {
  BoardDirectory dir;
  WriteSettings(dir, "view = modern\n");
  EXPECT_FALSE(Has(RunCgi(dir.program(), GetEnv("month=199807")).output, "feed="));
  WriteSettings(dir, "view = modern\nfeeds = on\n");
  const std::string page = RunCgi(dir.program(), GetEnv("month=199807")).output;
  const std::string head = page.substr(0, page.find("</head>"));
  EXPECT_TRUE(Has(head, "application/atom+xml")) << head;
  EXPECT_TRUE(Has(page, "<a href=\"webcal://")) << page;
  EXPECT_TRUE(Has(page, "?feed=ics\">")) << page;
  EXPECT_TRUE(Has(page, "?feed=atom\">変更の通知 (Atom)</a>")) << page;
}

}  // namespace
