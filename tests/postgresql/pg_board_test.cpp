// The board on PostgreSQL where it differs from one SQLite file: several web
// servers saving into one database, and the database's own failures, which
// must reach the site owner without the connection string.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/cgi_runner.h"
#include "end_to_end/expected_pages.h"
#include "postgresql/pg_test_server.h"
#include "support/request_runner.h"

namespace {

std::string SaveBody(const std::string& day_key, const std::string& text) {
  return "hidden=" + day_key + "&S1=" + text;
}

CgiResult Save(const BoardDirectory& dir, const std::string& day_key, const std::string& text) {
  const std::string body = SaveBody(day_key, text);
  return RunCgi(dir.program(), PostEnv(body), body);
}

// Points dir's program at database_url, as the web server's configuration would.
void SelectDatabase(const BoardDirectory& dir, const std::string& database_url) {
  std::ofstream(dir.path() + "/" + kServerSettingsFile) << "CALENDAR_DATABASE_URL=" << database_url << "\n";
}

// Expects the 500 page with the board's own page_words and the log line with
// page_words and the server's server_words (when not empty); neither the
// connection string nor its secret on the page or in the log, and nothing of
// the server (host, port, user, database, its message) on the page.
void ExpectFailurePage(const CgiResult& r, const std::string& page_words, const std::string& server_words,
                       const std::string& database_url, const std::string& secret) {
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.output.rfind(HeaderBytes("500 Internal Server Error"), 0), 0u) << r.output;
  EXPECT_NE(r.output.find(page_words), std::string::npos) << r.output;
  if (!server_words.empty()) {
    EXPECT_EQ(r.output.find(server_words), std::string::npos) << r.output;
  }
  for (const char* server_word : {"127.0.0.1", "calendar_test", "calendar_password", "postgres\"", "port"}) {
    EXPECT_EQ(r.output.find(server_word), std::string::npos) << server_word << "\n" << r.output;
  }
  // One line of the program's for the server's log, with the same words.
  // libpq writes out itself a warning the server sends while the connection
  // is being made (a shutdown under way); nothing else may be there.
  EXPECT_NE(r.error.find(page_words), std::string::npos) << r.error;
  EXPECT_NE(r.error.find(server_words), std::string::npos) << r.error;
  std::istringstream lines(r.error);
  int ours = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("calendar.cgi: ", 0) == 0) {
      ++ours;
    } else {
      EXPECT_EQ(line.rfind("WARNING:  ", 0), 0u) << r.error;
    }
  }
  EXPECT_EQ(ours, 1) << r.error;
  for (const std::string& text : {r.output, r.error}) {
    EXPECT_EQ(text.find(database_url), std::string::npos) << text;
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
}

// Two web servers, each running its own copy of the program, save into one
// database at once: first saves of the same days race, and each writer
// replaces its own days several times. Afterwards every day has one row and
// every writer's last save is there.
TEST(PostgresBoard, TwoWebServersSaveIntoOneDatabase) {
  BoardDirectory first, second;
  SelectDatabase(second, first.database_url());
  const BoardDirectory* servers[] = {&first, &second};
  constexpr int kWriters = 6, kRounds = 4;
  std::vector<std::thread> writers;
  std::vector<std::string> failures(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      const BoardDirectory& server = *servers[w % 2];
      for (int round = 0; round < kRounds; ++round) {
        const std::string mine = "writer" + std::to_string(w) + "round" + std::to_string(round);
        for (const std::string& day : {std::string("19980701.dat"), std::string("19980702.dat"),
                                      "1998071" + std::to_string(w) + ".dat"}) {
          CgiResult r = Save(server, day, mine);
          if (TitleOf(r.output) != "1998年7月") failures[w] += day + ": " + r.error + "\n";
        }
      }
    });
  }
  for (std::thread& t : writers) t.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");

  const std::string url = first.database_url();
  EXPECT_TRUE(QueryColumn(url, "SELECT \"Date\" FROM \"Calendar\" GROUP BY \"Date\" HAVING count(*) > 1").empty());
  EXPECT_EQ(QueryColumn(url, "SELECT count(*) FROM \"Calendar\"")[0], std::to_string(2 + kWriters));
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(QueryColumn(url, "SELECT caldata FROM \"Calendar\" WHERE \"Date\" = $1",
                          {"1998071" + std::to_string(w) + ".dat"})[0],
              "writer" + std::to_string(w) + "round" + std::to_string(kRounds - 1));
  }
  for (const std::string day : {"19980701.dat", "19980702.dat"}) {
    std::optional<std::string> last = QueryColumn(url, "SELECT caldata FROM \"Calendar\" WHERE \"Date\" = $1", {day})[0];
    EXPECT_NE(last.value_or("").find("round" + std::to_string(kRounds - 1)), std::string::npos) << day;
  }
}

// PostgreSQL text cannot hold U+0000: such a save is refused with status 400
// and stores nothing, not even a row; the day's earlier entry stays.
TEST(PostgresBoard, TextWithNulIsRefusedWith400) {
  BoardDirectory dir;
  Save(dir, "19980720.dat", "kept");
  for (const std::string day : {"19980720.dat", "19980721.dat"}) {
    CgiResult r = Save(dir, day, "a%00b");
    EXPECT_EQ(r.exit_status, 1) << day;
    EXPECT_EQ(r.output.rfind(HeaderBytes("400 Bad Request"), 0), 0u) << r.output;
    EXPECT_NE(r.output.find("U+0000"), std::string::npos) << r.output;
    EXPECT_NE(r.error.find("U+0000"), std::string::npos) << r.error;
  }
  EXPECT_EQ(QueryColumn(dir.database_url(), "SELECT caldata FROM \"Calendar\" ORDER BY \"Date\""),
            std::vector<std::optional<std::string>>{"kept"});
}

// A request cannot pick the database: a Calendar-Database-Url header arrives
// as HTTP_CALENDAR_DATABASE_URL and is not read.
TEST(PostgresBoard, ARequestHeaderCannotSelectTheDatabase) {
  BoardDirectory dir;
  Save(dir, "19980720.dat", "mine");
  auto env = GetEnv("month=199807");
  env["HTTP_CALENDAR_DATABASE_URL"] = "host=127.0.0.2 port=1 user=attacker";
  CgiResult r = RunCgi(dir.program(), env);
  EXPECT_EQ(r.exit_status, 0) << r.output;
  EXPECT_NE(r.output.find("mine"), std::string::npos);
}

// Failures a site owner must act on, with the connection string and its
// password kept out of the page and the log.
TEST(PostgresBoard, BadSettingsFailWithoutShowingTheConnectionString) {
  const std::string state = TestServerState();
  const std::string port_line = ServerConninfo(state, true);  // "host=127.0.0.1 port=N user=... dbname=..."
  const std::string port = port_line.substr(port_line.find("port=") + 5, port_line.find(' ', port_line.find("port=")) - port_line.find("port=") - 5);
  const std::string kConnecting = "connecting to PostgreSQL failed";
  struct Case {
    std::string name, database_url, secret, page_words, server_words;
  } cases[] = {
      {"wrong password, keywords", port_line + " password=wrong-Secret-1", "wrong-Secret-1", kConnecting,
       "password authentication failed"},
      {"wrong password, URI", "postgresql://calendar_password:wrong-Secret-2@127.0.0.1:" + port + "/postgres",
       "wrong-Secret-2", kConnecting, "password authentication failed"},
      // The server's message names the user, which is the password here: it
      // is left out rather than masked, which would show where it matched.
      {"password the same as the user name", port_line + " password=calendar_password", "calendar_password",
       kConnecting, "the server's message is left out"},
      // libpq's own message here would quote the password.
      {"unparsable setting", "postgresql://calendar_password:Secret-3%zz@127.0.0.1/postgres", "Secret-3",
       "not a valid connection", ""},
      {"nothing listening", "host=127.0.0.1 port=1 password=Secret-4", "Secret-4", kConnecting,
       "Connection refused"},
      {"a read-only standby", ServerConninfo(state) + " options='-c default_transaction_read_only=on'",
       "calendar_test", "PostgreSQL failed", "read-only transaction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardDirectory dir;
    SelectDatabase(dir, c.database_url);
    // A save, so that a server that takes no writes fails too.
    ExpectFailurePage(Save(dir, "19980720.dat", "x"), c.page_words, c.server_words, c.database_url, c.secret);
  }
}

// A save that waits on a lock another session holds is cancelled by the
// statement timeout: the 500 page, nothing saved, and the board works again
// once the lock is gone.
TEST(PostgresBoard, AStatementTimeoutEndsAWaitingSave) {
  BoardDirectory dir;
  Save(dir, "19980720.dat", "before");
  PGconn* holder = PQconnectdb(ServerConninfo(TestServerState()).c_str());
  ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
  const std::string schema = QueryColumn(dir.database_url(), "SELECT current_schema()")[0].value_or("");
  PQclear(PQexec(holder, ("BEGIN; LOCK TABLE " + schema + ".\"Calendar\" IN ACCESS EXCLUSIVE MODE").c_str()));
  CgiResult r = Save(dir, "19980720.dat", "after");
  PQclear(PQexec(holder, "ROLLBACK"));
  PQfinish(holder);
  ExpectFailurePage(r, "PostgreSQL failed", "statement timeout", dir.database_url(), "calendar_test");
  EXPECT_EQ(QueryColumn(dir.database_url(), "SELECT caldata FROM \"Calendar\"")[0], "before");
  EXPECT_EQ(TitleOf(Save(dir, "19980720.dat", "after").output), "1998年7月");
}

// A PostgreSQL server of the test's own, which it may stop and restart;
// stopped and removed at the end of the test.
struct PrivateServer {
  PrivateServer() {
    char pattern[] = "/tmp/calendar-pgstate-XXXXXX";
    if (!mkdtemp(pattern) || !RunTestServer("start", pattern)) throw std::runtime_error("no test server");
    state = pattern;
  }
  ~PrivateServer() {
    RunTestServer("stop", state);
    std::filesystem::remove_all(state);
  }
  std::string state;
};

// A database server that stops while the board runs: pages fail with 500
// and say why, and come back once it runs again.
TEST(PostgresBoard, AServerStoppedMidRun) {
  PrivateServer server;
  const std::string& state = server.state;
  BoardDirectory dir;
  const std::string url = ServerConninfo(state);
  SelectDatabase(dir, url);
  EXPECT_EQ(TitleOf(Save(dir, "19980720.dat", "saved").output), "1998年7月");
  // Stopped while a request runs: the program connects before the server goes.
  std::thread stopper([&] { RunTestServer("stop", state); });
  std::vector<CgiResult> during;
  for (int i = 0; i < 20 && during.size() < 20; ++i) during.push_back(RunCgi(dir.program(), GetEnv("month=199807")));
  stopper.join();
  for (const CgiResult& r : during) {
    if (r.exit_status != 0) ExpectFailurePage(r, "Calendar store", "", url, "calendar_test");
  }
  ExpectFailurePage(RunCgi(dir.program(), GetEnv("month=199807")), "connecting to PostgreSQL failed",
                    "connection to server", url, "calendar_test");
  ExpectFailurePage(Save(dir, "19980721.dat", "lost"), "connecting to PostgreSQL failed", "connection to server",
                    url, "calendar_test");
}

// A FastCGI process keeps its connection between requests; when the database
// server restarts, the next request reconnects instead of failing.
TEST(PostgresBoard, AKeptConnectionOutlivesAServerRestart) {
  PrivateServer server;
  const std::string& state = server.state;
  BoardDirectory dir;
  // As a web server passes it to a FastCGI process with each request.
  const std::string url = ServerConninfo(state);
  auto with_url = [&](std::map<std::string, std::string> env) { return With(env, "CALENDAR_DATABASE_URL", url); };
  std::unique_ptr<RequestRunner> board = MakeRunner(RunMode::kFastCgi, dir.program());
  const std::string before = SaveBody("19980720.dat", "before");
  ASSERT_EQ(TitleOf(board->Run(with_url(PostEnv(before)), before).output), "1998年7月");
  ASSERT_TRUE(RunTestServer("restart", state));
  RunResult month = board->Run(with_url(GetEnv("month=199807")));
  EXPECT_EQ(month.exit_status, 0) << month.output;
  EXPECT_NE(month.output.find("before"), std::string::npos);
  const std::string after = SaveBody("19980720.dat", "after");
  RunResult saved = board->Run(with_url(PostEnv(after)), after);
  EXPECT_EQ(saved.exit_status, 0) << saved.output;
  EXPECT_NE(saved.output.find("after"), std::string::npos);
  board.reset();
}

}  // namespace
