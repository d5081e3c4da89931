// The gateway as a web server sees it: request capture, body intake, the
// response header and the internal-error page, through the built program.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "support/cgi_runner.h"
#include "end_to_end/expected_pages.h"
#include "reliability/board_probe.h"

namespace {

// Reads the whole file as raw bytes, so that a store file left in place can be compared byte for
// byte with what was written.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(GatewayCgi, BodyAndQueryStringReachTheFieldTable) {
  // "month=" from the body comes first and, being empty, gives way to the
  // query's value; the other way round the joined value would be "199807;".
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::string body;
    std::string title;  // empty: the current month
  } cases[] = {
      {"GET query", GetEnv("month=199807"), "", "1998年7月"},
      {"body before query", PostEnv("month=", "month=199807"), "month=", "1998年7月"},
      {"content type in capitals",
       With(PostEnv("month=199807"), "CONTENT_TYPE", "APPLICATION/X-WWW-FORM-URLENCODED"),
       "month=199807", "1998年7月"},
      {"multipart body is not split",
       With(PostEnv("month=199807"), "CONTENT_TYPE", "multipart/form-data; boundary=x"),
       "month=199807", ""},
      {"lower-case post is not read",
       With(PostEnv("month=199807"), "REQUEST_METHOD", "post"),
       "month=199807", ""},
      {"POST without CONTENT_LENGTH reads nothing",
       With(PostEnv("month=199807"), "CONTENT_LENGTH", ""),
       "month=199807", ""},
      {"only CONTENT_LENGTH bytes are read",
       With(PostEnv("month=199807"), "CONTENT_LENGTH", "12.4"),
       "month=199807&month=199808", "1998年7月"},
  };
  // Each case gets a fresh board directory, so no case sees data or settings from another. In the
  // last case CONTENT_LENGTH "12.4" still lets July through: only the first 12 bytes,
  // "month=199807", are meant to reach the field table, and the rest of the body is left unread.
  for (const Case& c : cases) {
    BoardDirectory dir;
    CgiResult r;
    // The request runs inside CurrentMonthTitlesAround, which gives the current month's titles for
    // cases that expect no explicit month.
    MonthTitles current = CurrentMonthTitlesAround([&] { r = RunCgi(dir.program(), c.env, c.body); });
    EXPECT_EQ(r.exit_status, 0) << c.what;
    EXPECT_EQ(r.output.substr(0, HeaderBytes().size()), HeaderBytes()) << c.what;
    const std::string title = TitleOf(r.output);
    // An empty expected title means the page must show a title for the current month, as Matching
    // accepts it.
    EXPECT_EQ(title, c.title.empty() ? current.Matching(title) : c.title) << c.what;
    EXPECT_EQ(r.error, "") << c.what;
  }
}

TEST(GatewayCgi, MalformedRequestsGetTheErrorPageWithStatus400) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string failure_html;
  } cases[] = {
      {GetEnv("month=%ZZ"), "Bad percent escape \"%ZZ\" at character 1 of a form field Error Number =  13"},
      {GetEnv("a=1&date=abc%"), "Bad percent escape \"%\" at character 4 of a form field Error Number =  13"},
      {With(PostEnv(""), "CONTENT_LENGTH", "99999999999"),
       "CONTENT_LENGTH \"99999999999\" is outside the 32-bit range Error Number =  6"},
  };
  // The character count in each message is one-based and counts within the field's raw value: in
  // "abc%" the lone "%" is character 4.
  for (const Case& c : cases) {
    BoardDirectory dir;
    CgiResult r = RunCgi(dir.program(), c.env);
    EXPECT_EQ(r.output, ErrorPage("400 Bad Request", kScript, c.failure_html));
    // A rejected request exits with 1, unlike the 0 that every page in the previous test gives.
    EXPECT_EQ(r.exit_status, 1);
  }
}

TEST(GatewayCgi, ErrorPageEscapesWhatItShows) {
  BoardDirectory dir;
  // Counting within the raw "%3Cscript%3E%", the trailing "%" is character 13. The message shows
  // only the bad escape, never the decoded tag, and the "&" of SCRIPT_NAME must come back as
  // "&amp;".
  auto env = GetEnv("month=%3Cscript%3E%");
  env["SCRIPT_NAME"] = "/cgi-bin/&lt;x";
  CgiResult r = RunCgi(dir.program(), env);
  EXPECT_EQ(r.output, ErrorPage("400 Bad Request", "/cgi-bin/&amp;lt;x",
                                "Bad percent escape \"%\" at character 13 of a form field Error Number =  13"));
}

TEST(GatewayCgi, StoreFailureIsStatus500AndLeavesTheFileAlone) {
  BoardDirectory dir;
  // On PostgreSQL there is no file to put in the database's place.
  if (!dir.database_url().empty()) GTEST_SKIP() << "a file in the database's place concerns the SQLite store";
  { std::ofstream(dir.database(), std::ios::binary) << "not a database, just some text\n"; }
  const std::string save = EditorSubmission("19980720.dat", "entry");
  struct Case {
    std::map<std::string, std::string> env;
    std::string body;
    const char* method;
  } cases[] = {{GetEnv("month=199807"), "", "GET"}, {GetEnv("date=19980720.dat"), "", "GET"}, {PostEnv(save), save, "POST"}};
  for (const Case& c : cases) {
    CgiResult r = RunCgi(dir.program(), c.env, c.body);
    const std::string failure = "Calendar store calendar.mdb: reading the schema: file is not a database Error Number =  26";
    EXPECT_EQ(r.output, ErrorPage("500 Internal Server Error", kScript, failure)) << c.method;
    // The log line on standard error repeats the status and failure, adding the method and script
    // name.
    EXPECT_EQ(r.error, "calendar.cgi: 500 Internal Server Error: " + failure + " (" + c.method + " " + kScript + ")\n");
  }
  // The failed open must neither rewrite nor repair the unreadable file.
  EXPECT_EQ(ReadFile(dir.database()), "not a database, just some text\n");
}

TEST(GatewayCgi, ErrorPageReplacesEarlierOutputInAFile) {
  BoardDirectory dir;
  // The earlier output, with its 20,000 extra bytes, is longer than the error page. An exact match
  // therefore also proves that the file was cut short, not merely overwritten from its start.
  std::string earlier = HeaderBytes() + "<HTML><HEAD><TITLE>half a page that is much longer than it should be";
  earlier += std::string(20000, 'x');
  CgiResult r = RunCgiToFile(dir.program(), GetEnv("month=%G0"), "", earlier);
  EXPECT_EQ(r.output, ErrorPage("400 Bad Request", kScript,
                                "Bad percent escape \"%G0\" at character 1 of a form field Error Number =  13"));
}

// A page leaves in one write, as a static page would; a longer answer in
// parts, so that it is never held whole. The bytes are those a pipe gets.
TEST(GatewayCgi, APageLeavesInOneWriteAndALongOneInParts) {
  // Counting writes only means something for a real CGI process writing to a pipe.
  if (TestRunMode() != RunMode::kCgi) GTEST_SKIP() << "the writes of a CGI process";
  BoardDirectory dir;
  for (const char* day : {"19980701.dat", "19980702.dat", "19980731.dat"}) {
    const std::string body = EditorSubmission(day, "entry of " + std::string(day));
    RunCgi(dir.program(), PostEnv(body), body);
  }
  std::vector<size_t> writes;
  CgiResult r = RunCgiCountingWrites(dir.program(), GetEnv("month=199807"), writes);
  // Counting writes must not change the bytes that are sent.
  EXPECT_EQ(r.output, RunCgi(dir.program(), GetEnv("month=199807")).output);
  EXPECT_EQ(writes.size(), 1u);

  // Six entries of 30,000 characters: a page of about 180 KB.
  for (int day = 1; day <= 6; ++day) {
    // Days 1 and 2 overwrite the entries saved earlier; the other four entries are new.
    const std::string body = EditorSubmission("1998070" + std::to_string(day) + ".dat", std::string(30000, 'a'));
    RunCgi(dir.program(), PostEnv(body), body);
  }
  writes.clear();
  r = RunCgiCountingWrites(dir.program(), GetEnv("month=199807"), writes);
  EXPECT_EQ(r.output, RunCgi(dir.program(), GetEnv("month=199807")).output);
  EXPECT_GT(r.output.size(), 180000u);
  // At least two writes shows the page was sent in parts, while fewer than ten keeps those parts
  // from being tiny.
  EXPECT_GE(writes.size(), 2u);
  EXPECT_LT(writes.size(), 10u);
}

}  // namespace
