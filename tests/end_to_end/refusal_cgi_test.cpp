// Requests the board must refuse, end to end: each gets the error page with
// its status, stores nothing, and leaves one line on standard error; the
// requests next to them that must pass are stored and log nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/cgi_runner.h"
#include "end_to_end/expected_pages.h"
#include "reliability/board_probe.h"
#include "site_settings.h"

using namespace calendar;

namespace {

// The day every test writes to, in the board's file-name form; the same string goes in both the
// hidden field and the stored rows' date.
const std::string kDay = "19980720.dat";
// A save with an empty S1, which would clear the day if it were let through.
const std::string kClear = "hidden=" + kDay + "&S1=";
// A save that would replace the seeded "kept" with "changed". It is 30 bytes: 7 for "hidden=", 12
// for the day, 4 for "&S1=" and 7 for the text.
const std::string kChange = "hidden=" + kDay + "&S1=changed";

// A board whose day kDay holds "kept".
struct KeptBoard {
  // The seed goes through the program itself, so the rows hold the program's own stored form and a
  // later comparison with them shows any write at all.
  KeptBoard() {
    std::string body = EditorSubmission(kDay, "kept");
    // Its result is not checked here. A seed that failed would leave the rows empty, and the
    // refusal tests would then still compare against that.
    RunCgi(dir.program(), PostEnv(body), body);
    rows = BoardRows(dir);
  }
  // Built before the constructor body runs, so the seed can use its program and database.
  BoardDirectory dir;
  std::vector<StoredRow> rows;
};

// std::map::insert keeps a key that is already there, so these headers can only add to what
// PostEnv set. Cases that must replace a variable use With instead.
std::map<std::string, std::string> Posted(const std::string& body, std::map<std::string, std::string> headers) {
  auto env = PostEnv(body);
  env.insert(headers.begin(), headers.end());
  return env;
}

// Each case gets a fresh seeded board, so a case that did store something cannot leak its row into
// the next case's comparison.
TEST(Refusals, GetTheErrorPageStoreNothingAndLogOneLine) {
  // With kChange at 30 bytes this is 262115 'a's, making kChange + large 262145 bytes, one over
  // the 262144 limit.
  const std::string large(262145 - kChange.size(), 'a');
  // The expected message counts these 40000 bytes as 40000 fields, above the 32766 allowed.
  const std::string many_fields(40000, '=');
  // Raw half-width katakana bytes: one byte, one character, no escape to count.
  const std::string over_long = "hidden=" + kDay + "&S1=" + std::string(65536, '\xB1');
  // status and failure are the expected HTTP status line and error text. Each must appear both in
  // the page and in the log line.
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::string body;
    std::string status, failure;
  } cases[] = {
      {"GET", GetEnv(kClear), "", "405 Method Not Allowed", "Only a POST request can save an entry Error Number =  5"},
      {"HEAD", With(GetEnv(kClear), "REQUEST_METHOD", "HEAD"), "", "405 Method Not Allowed",
       "Only a POST request can save an entry Error Number =  5"},
      {"lower-case post", With(GetEnv(kChange), "REQUEST_METHOD", "post"), "", "405 Method Not Allowed",
       "Only a POST request can save an entry Error Number =  5"},
      {"PUT", With(GetEnv(kChange), "REQUEST_METHOD", "PUT"), "", "405 Method Not Allowed",
       "Only a POST request can save an entry Error Number =  5"},
      {"POST with the fields in the query but no method", With(GetEnv(kClear), "REQUEST_METHOD", ""), "",
       "405 Method Not Allowed", "Only a POST request can save an entry Error Number =  5"},
      {"cross-site", Posted(kChange, {{"HTTP_SEC_FETCH_SITE", "cross-site"}, {"HTTP_HOST", "board.example"}}),
       kChange, "403 Forbidden",
       "A save from another site is refused (Sec-Fetch-Site is not same-origin) Error Number =  70"},
      {"same-site is another origin",
       Posted(kChange, {{"HTTP_SEC_FETCH_SITE", "same-site"}, {"HTTP_ORIGIN", "http://board.example"},
                        {"HTTP_HOST", "board.example"}}),
       kChange, "403 Forbidden",
       "A save from another site is refused (Sec-Fetch-Site is not same-origin) Error Number =  70"},
      {"another origin", Posted(kChange, {{"HTTP_ORIGIN", "http://evil.example"}, {"HTTP_HOST", "board.example"}}),
       kChange, "403 Forbidden", "A save from another site is refused (Origin is not this host) Error Number =  70"},
      {"another port",
       Posted(kChange, {{"HTTP_ORIGIN", "http://board.example:8080"}, {"HTTP_HOST", "board.example"}}), kChange,
       "403 Forbidden", "A save from another site is refused (Origin is not this host) Error Number =  70"},
      {"another port than the server's, host without a port",
       Posted(kChange, {{"HTTP_ORIGIN", "http://board.example:8081"}, {"HTTP_HOST", "board.example"},
                        {"SERVER_PORT", "8080"}}),
       kChange, "403 Forbidden", "A save from another site is refused (Origin is not this host) Error Number =  70"},
      {"another host on the server's port",
       Posted(kChange, {{"HTTP_ORIGIN", "http://evil.example:8080"}, {"HTTP_HOST", "board.example"},
                        {"SERVER_PORT", "8080"}}),
       kChange, "403 Forbidden", "A save from another site is refused (Origin is not this host) Error Number =  70"},
      {"host with a port other than the origin's",
       Posted(kChange, {{"HTTP_ORIGIN", "http://board.example:8080"}, {"HTTP_HOST", "board.example:9090"},
                        {"SERVER_PORT", "8080"}}),
       kChange, "403 Forbidden", "A save from another site is refused (Origin is not this host) Error Number =  70"},
      {"null origin", Posted(kChange, {{"HTTP_ORIGIN", "null"}, {"HTTP_HOST", "board.example"}}), kChange,
       "403 Forbidden", "A save from another site is refused (Origin is not this host) Error Number =  70"},
      {"origin without a host header", Posted(kChange, {{"HTTP_ORIGIN", "http://board.example"}}), kChange,
       "403 Forbidden", "A save from another site is refused (Origin is not this host) Error Number =  70"},
      {"body ends early", With(PostEnv(kChange), "CONTENT_LENGTH", std::to_string(kChange.size() + 10)), kChange,
       "400 Bad Request",
       "Request body ended after " + std::to_string(kChange.size()) + " of " + std::to_string(kChange.size() + 10) +
           " bytes Error Number =  62"},
      {"no body at all", PostEnv(kClear), "", "400 Bad Request",
       "Request body ended after 0 of " + std::to_string(kClear.size()) + " bytes Error Number =  62"},
      {"one byte over the limit", PostEnv(kChange + large), kChange + large, "413 Content Too Large",
       "Request body of 262145 bytes is over the limit of 262144 Error Number =  6"},
      {"largest length", With(PostEnv(kChange), "CONTENT_LENGTH", "2147483647"), kChange, "413 Content Too Large",
       "Request body of 2147483647 bytes is over the limit of 262144 Error Number =  6"},
      {"length outside 32 bits", With(PostEnv(kChange), "CONTENT_LENGTH", "2147483648"), kChange,
       "400 Bad Request", "CONTENT_LENGTH \"2147483648\" is outside the 32-bit range Error Number =  6"},
      {"too many fields", PostEnv(many_fields), many_fields, "400 Bad Request",
       "Form data of 40000 fields is over the limit of 32766 Error Number =  6"},
      {"entry one character over the limit", PostEnv(over_long), over_long, "413 Content Too Large",
       "Entry of 65536 characters is over the limit of 65535 Error Number =  6"},
  };
  // Every case must give the same four results: the exact error page, exit status 1, unchanged
  // rows and a single log line.
  for (const Case& c : cases) {
    KeptBoard board;
    CgiResult r = RunCgi(board.dir.program(), c.env, c.body);
    EXPECT_EQ(r.output, ErrorPage(c.status, kScript, c.failure)) << c.what;
    EXPECT_EQ(r.exit_status, 1) << c.what;
    // Compares with the rows read just after the seed, so an update to the day and an added row
    // both show up here.
    EXPECT_EQ(BoardRows(board.dir), board.rows) << c.what;
    // A case without REQUEST_METHOD still logs the form "( script)", with an empty method before
    // the space.
    const std::string method = c.env.count("REQUEST_METHOD") ? c.env.at("REQUEST_METHOD") : "";
    // The whole of standard error must be this one line: "calendar.cgi: status: failure (method
    // script)" followed by a newline.
    EXPECT_EQ(r.error, "calendar.cgi: " + c.status + ": " + c.failure + " (" + method + " " + kScript + ")\n")
        << c.what;
  }
}

// The pages write SCRIPT_NAME as it is: a name that could write markup or
// lead elsewhere is refused before anything is read or stored, and is shown
// only in the log; the names a server gives pass with their bytes.
TEST(Refusals, AScriptNameThePagesCannotHoldGets400) {
  // The same failure text holds for every refused name and both request methods.
  const std::string failure = "SCRIPT_NAME is not an address the pages can hold Error Number =  70";
  const struct {
    // In the log, the backslash, tab, CR, LF and DEL bytes appear as \xNN escapes, for example
    // "\r\n" as \x0d\x0a. Quotes, spaces and angle brackets stay as they are.
    std::string name, logged;  // logged: as the log line shows it
  } refused[] = {
      {"/x><meta http-equiv=refresh content=0;url=//evil.example>/calendar.cgi",
       "/x><meta http-equiv=refresh content=0;url=//evil.example>/calendar.cgi"},
      {"/\\evil.example/calendar.cgi", "/\\x5cevil.example/calendar.cgi"},
      {"//evil.example/calendar.cgi", "//evil.example/calendar.cgi"},
      {"calendar.cgi", "calendar.cgi"},
      {"/x\"onmouseover=alert(1)/calendar.cgi", "/x\"onmouseover=alert(1)/calendar.cgi"},
      {"/x'/calendar.cgi", "/x'/calendar.cgi"},
      {"/x`/calendar.cgi", "/x`/calendar.cgi"},
      {"/x y/calendar.cgi", "/x y/calendar.cgi"},
      {"/x\tonfocus=alert(1)/calendar.cgi", "/x\\x09onfocus=alert(1)/calendar.cgi"},
      {"/cgi-bin/calendar.cgi\r\nLocation: //evil.example", "/cgi-bin/calendar.cgi\\x0d\\x0aLocation: //evil.example"},
      {"/x\x7f/calendar.cgi", "/x\\x7f/calendar.cgi"},
  };
  KeptBoard board;
  for (const auto& c : refused) {
    // Each name is tried both with a month page by GET and with a save by POST, so the refusal
    // comes before both reading and storing.
    for (const auto& [env, body] : {std::pair{GetEnv("month=199807"), std::string()}, std::pair{PostEnv(kChange), kChange}}) {
      const std::string method = env.at("REQUEST_METHOD");
      CgiResult r = RunCgi(board.dir.program(), With(env, "SCRIPT_NAME", c.name), body);
      // The page is built with an empty script name: the refused name does not appear in the
      // output.
      EXPECT_EQ(r.output, ErrorPage("400 Bad Request", "", failure)) << method << " " << c.name;
      EXPECT_EQ(r.exit_status, 1) << c.name;
      // The script slot in the log's trailing parentheses is left empty. The name appears only in
      // the quoted SCRIPT_NAME part.
      EXPECT_EQ(r.error, "calendar.cgi: 400 Bad Request: " + failure + ": SCRIPT_NAME \"" + c.logged + "\" (" +
                             method + " )\n")
          << c.name;
    }
  }
  // After all 22 refused runs, the seeded row must be exactly as it was.
  EXPECT_EQ(BoardRows(board.dir), board.rows);

  // Names that must pass include "&" and CP932 bytes. These are written into links byte for byte.
  for (const std::string& name : std::vector<std::string>{"/", "/calendar.cgi", "/~owner/calendar.cgi", "/a&b/calendar.cgi",
                                 Cp932("/掲示板/calendar.cgi")}) {
    CgiResult r = RunCgi(board.dir.program(), With(GetEnv("month=199807"), "SCRIPT_NAME", name));
    EXPECT_EQ(StatusOf(r.output), "200 OK") << name;
    // The link is expected unquoted and unescaped, as "<A HREF=" + name + "?date=...>". This is
    // why the refused names above exclude quotes, spaces and ">".
    EXPECT_NE(r.output.find("<A HREF=" + name + "?date=19980720.dat>"), std::string::npos) << name;
  }
  // No name at all: links relative to the page, as a server at its root may give.
  EXPECT_EQ(StatusOf(RunCgi(board.dir.program(), With(GetEnv("month=199807"), "SCRIPT_NAME", "")).output), "200 OK");
}

// Makes the board's database look full: the header's page count (big-endian
// at 28) and the file's size say it holds kMaxStoreBytes, the pages past the
// board's being zeros (a sparse file); the change counter (at 24, and its copy
// at 92) tells an open connection.
void FillToTheCap(const BoardDirectory& dir) {
  // Opened for reading and writing so the 100-byte header can be patched in place without
  // truncating the file.
  std::fstream file(dir.database(), std::ios::in | std::ios::out | std::ios::binary);
  unsigned char header[100];
  file.read(reinterpret_cast<char*>(header), sizeof header);
  // Reads a 32-bit big-endian field at the given offset.
  auto number_at = [&](int at) { return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3]; };
  auto set_at = [&](int at, long long value) {
    // Writes the low 32 bits of the value, most significant byte first.
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
  };
  // The page size is a two-byte big-endian field at offset 16.
  const long long page_size = header[16] << 8 | header[17];
  // For example, 4096-byte pages and a cap of 1073741824 bytes give 262144 pages.
  const long long pages = kMaxStoreBytes / page_size;
  set_at(28, pages);
  // Bumping the change counter makes a reader treat the file as changed, so it rereads the page
  // count.
  set_at(24, number_at(24) + 1);
  set_at(92, number_at(24));
  file.seekp(0);
  file.write(reinterpret_cast<char*>(header), sizeof header);
  // Closing flushes the header before the size changes underneath the stream.
  file.close();
  // Extending the file to pages times page_size makes its length agree with the header. The new
  // bytes are a hole of zeros.
  std::filesystem::resize_file(dir.database(), static_cast<uintmax_t>(pages * page_size));
}

// A database already at the store's cap:
// a save that needs more room gets 507, stores nothing and logs one line;
// the pages still read, and a save that fits in the file still goes through.
TEST(Refusals, ASaveAtTheStoreCapGets507) {
  KeptBoard board;
  // This test relies on an SQLite file whose header can be patched, so it only runs without a
  // database URL.
  if (!board.dir.database_url().empty()) GTEST_SKIP() << "the PostgreSQL cap is in the store's contract";
  // Must run after the seed: it patches the header of a database that already exists.
  FillToTheCap(board.dir);
  const std::string month = RunCgi(board.dir.program(), GetEnv("month=199807")).output;
  ASSERT_EQ(StatusOf(month), "200 OK");

  // 60000 characters need pages beyond what the file holds, so the store's cap is reached.
  const std::string large = "hidden=" + kDay + "&S1=" + std::string(60000, 'x');
  CgiResult r = RunCgi(board.dir.program(), PostEnv(large), large);
  const std::string failure = "Calendar store calendar.mdb has no room for the save (size limit " +
                              std::to_string(kMaxStoreBytes) +
                              " bytes, CALENDAR_MAX_STORE_BYTES): database or disk is full; nothing was saved "
                              "Error Number =  13";
  EXPECT_EQ(r.output, ErrorPage("507 Insufficient Storage", kScript, failure));
  EXPECT_EQ(r.error, "calendar.cgi: 507 Insufficient Storage: " + failure + " (POST " + kScript + ")\n");
  EXPECT_EQ(BoardRows(board.dir), board.rows);
  EXPECT_EQ(RunCgi(board.dir.program(), GetEnv("month=199807")).output, month);

  // "changed" is three characters longer than "kept", yet it fits in the room the file already
  // has. Growth alone is therefore not refused.
  CgiResult small = RunCgi(board.dir.program(), PostEnv(kChange), kChange);
  EXPECT_EQ(StatusOf(small.output), "200 OK") << small.error;
  // The board holds only the seeded day, so row 0 is that day.
  EXPECT_EQ(BoardRows(board.dir).at(0).caldata, "changed");
}

// At the cap, a save that does not lengthen its entry still goes through;
// one that lengthens it is refused.
TEST(Refusals, AtTheStoreCapAnEntryCanStillBeShortenedOrCleared) {
  KeptBoard board;
  if (!board.dir.database_url().empty()) GTEST_SKIP() << "the PostgreSQL cap is in the store's contract";
  const std::string long_day = "19980721.dat";
  const std::string long_text(60000, 'y');
  const std::string long_save = "hidden=" + long_day + "&S1=" + long_text;
  // The long entry is stored before the fill, so there is a 60000-character row to shorten and
  // clear.
  ASSERT_EQ(RunCgi(board.dir.program(), PostEnv(long_save), long_save).exit_status, 0);
  FillToTheCap(board.dir);
  const struct {
    const char* what;
    std::string day, text, status, stored;
  } steps[] = {
      {"lengthening", kDay, std::string(60000, 'z'), "507 Insufficient Storage", "kept"},
      {"shortening a long entry", long_day, std::string(50000, 'y'), "200 OK", std::string(50000, 'y')},
      {"clearing it", long_day, "", "200 OK", ""},
      {"clearing a short entry", kDay, "", "200 OK", ""},
  };
  // The steps share one board and run in order: "clearing it" acts on the entry that the
  // shortening step left.
  for (const auto& step : steps) {
    const std::string body = "hidden=" + step.day + "&S1=" + step.text;
    CgiResult r = RunCgi(board.dir.program(), PostEnv(body), body);
    EXPECT_EQ(StatusOf(r.output), step.status) << step.what << ": " << r.error;
    // Only the step's own day is checked. value_or("") treats a cleared entry stored as null the
    // same as an empty one.
    for (const StoredRow& row : BoardRows(board.dir)) {
      if (row.date == step.day) {
        EXPECT_EQ(row.caldata.value_or(""), step.stored) << step.what;
      }
    }
  }
}

TEST(Refusals, SavesFromTheBoardsOwnPagesAndOtherPagesPass) {
  // The largest body, holding the longest entry and a field the board ignores.
  const std::string longest_entry = kChange + std::string(65535 - 7, 'a');
  // "&pad=" is 5 bytes, so the total is exactly 262144 bytes, the body limit.
  const std::string largest = longest_entry + "&pad=" + std::string(262144 - longest_entry.size() - 5, 'b');
  // 65535 raw bytes count as 65535 characters, exactly at the entry limit.
  const std::string katakana = "hidden=" + kDay + "&S1=" + std::string(65535, '\xB1');
  std::string katakana_utf8;
  // The stored entry is expected in UTF-8, with each raw byte becoming one "ｱ".
  for (int i = 0; i < 65535; ++i) katakana_utf8 += "ｱ";
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::string body;
    // A case with an empty stored string is one that only shows a page, so the seeded "kept" must
    // remain.
    std::string stored;  // empty: the day still holds "kept" (a page, not a save)
  } cases[] = {
      {"no browser headers", PostEnv(kChange), kChange, "changed"},
      {"same-origin", Posted(kChange, {{"HTTP_SEC_FETCH_SITE", "same-origin"}, {"HTTP_ORIGIN", "http://x"}}),
       kChange, "changed"},
      {"typed by the user", Posted(kChange, {{"HTTP_SEC_FETCH_SITE", "none"}}), kChange, "changed"},
      {"origin of this host, case and port",
       Posted(kChange, {{"HTTP_ORIGIN", "https://Board.Example:8443"}, {"HTTP_HOST", "board.example:8443"}}),
       kChange, "changed"},
      {"host without the port, as some servers pass it",
       Posted(kChange, {{"HTTP_ORIGIN", "http://board.example:8080"}, {"HTTP_HOST", "board.example"},
                        {"SERVER_PORT", "8080"}}),
       kChange, "changed"},
      {"IPv6 host without the port",
       Posted(kChange, {{"HTTP_ORIGIN", "http://[::1]:8080"}, {"HTTP_HOST", "[::1]"}, {"SERVER_PORT", "8080"}}),
       kChange, "changed"},
      {"the largest body", PostEnv(largest), largest, longest_entry.substr(kChange.size() - 7)},
      {"the longest entry in raw katakana", PostEnv(katakana), katakana, katakana_utf8},
      {"editor from another site", With(GetEnv("date=" + kDay), "HTTP_SEC_FETCH_SITE", "cross-site"), "", ""},
      {"month from another site", With(GetEnv("month=199807"), "HTTP_ORIGIN", "http://evil.example"), "", ""},
      {"editor by POST", PostEnv("date=" + kDay + "&S1=x"), "date=" + kDay + "&S1=x", ""},
  };
  for (const Case& c : cases) {
    KeptBoard board;
    CgiResult r = RunCgi(board.dir.program(), c.env, c.body);
    EXPECT_EQ(StatusOf(r.output), "200 OK") << c.what;
    EXPECT_EQ(r.exit_status, 0) << c.what;
    // A request that passes writes nothing to standard error.
    EXPECT_EQ(r.error, "") << c.what;
    std::vector<StoredRow> rows = BoardRows(board.dir);
    // Exactly one row: neither the ignored pad field nor the POST that opens the editor creates
    // another day.
    ASSERT_EQ(rows.size(), 1u) << c.what;
    // substr(kChange.size() - 7) starts at offset 23, just after "&S1=", so for the largest body
    // the stored text is the entry alone.
    EXPECT_EQ(rows[0].caldata, c.stored.empty() ? "kept" : c.stored) << c.what;
  }
}

}  // namespace
