// Runs the built calendar.cgi the way a web server does: a child process with
// a CGI environment, the body on standard input, standard output collected.
// When the test process runs with CALENDAR_TEST_RUN_MODE=FastCgi, RunCgi
// sends each request instead to a FastCGI responder of the program, one per
// BoardDirectory, started on its first request and stopped (SIGTERM, which
// must end it with status 0) with its directory: the same tables then run
// in both modes.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/request_runner.h"

struct CgiResult {
  std::string output;  // every byte the program wrote to standard output
  std::string error;   // every byte it wrote to standard error (the FCGI_STDERR stream)
  int exit_status = -1;   // as FastCGI, the status of the request's end record
  long peak_rss_kib = 0;  // the program's peak resident memory (the responder's so far)
};

// A file beside a program holding NAME=value lines: variables the web
// server's configuration sets for it (as Apache's SetEnv would). RunCgi adds
// them to the environment unless the request's environment has them.
inline constexpr char kServerSettingsFile[] = "server.env";

// The mode RunCgi runs the program in.
RunMode TestRunMode();

// A fresh temporary directory holding a copy of calendar.cgi, so that each
// test gets its own database: the file beside the program or, in a run with
// a PostgreSQL test server (CALENDAR_TEST_POSTGRESQL), a schema of its own
// there, selected through the directory's server settings. Removed on
// destruction.
class BoardDirectory {
 public:
  BoardDirectory();
  ~BoardDirectory();
  BoardDirectory(const BoardDirectory&) = delete;
  BoardDirectory& operator=(const BoardDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string program() const { return path_ + "/calendar.cgi"; }
  std::string database() const { return path_ + "/calendar.mdb"; }
  // The PostgreSQL connection string of the board's schema; empty for SQLite.
  const std::string& database_url() const { return database_url_; }

 private:
  std::string path_;
  std::string database_url_;
};

// "NAME=value" strings of env, and pointers to them ending in nullptr, as
// execve takes an environment. The pointers point into strings.
struct EnvironmentBlock {
  explicit EnvironmentBlock(const std::map<std::string, std::string>& env);
  std::vector<std::string> strings;
  std::vector<char*> pointers;
};

// Starts program with in, out and err as its standard streams, SIGPIPE at its
// default action and env as its environment. posix_spawn copies none of the
// caller's memory, which a fork of a large sanitized test process would.
// Throws std::runtime_error when the program cannot be started.
pid_t SpawnProgram(const std::string& program, EnvironmentBlock& env, int in, int out, int err);

// A thread that writes body to fd and closes it, so that a program that
// writes before it has read everything cannot deadlock its caller.
std::thread FeedInput(int fd, const std::string& body);

// Runs program with env (and its directory's server settings) as its
// environment and body on standard input; its output goes to a pipe.
CgiResult RunCgi(const std::string& program, const std::map<std::string, std::string>& env,
                 const std::string& body = "");

// Same, always as CGI, with standard output a packet socket, which keeps the
// bounds of each write: writes gets the size of each write, in order.
CgiResult RunCgiCountingWrites(const std::string& program, const std::map<std::string, std::string>& env,
                               std::vector<size_t>& writes);

// Same, with standard output a file that already holds prefix; always as CGI,
// the one mode with a file to rewind.
CgiResult RunCgiToFile(const std::string& program, const std::map<std::string, std::string>& env,
                       const std::string& body, const std::string& prefix);

// A GET request for query with SCRIPT_NAME "/cgi-bin/calendar.cgi", in the
// time zone CurrentMonthTitle reads the clock in (UTC).
std::map<std::string, std::string> GetEnv(const std::string& query);

// A url-encoded POST of body.
std::map<std::string, std::string> PostEnv(const std::string& body, const std::string& query = "");

// CP932 bytes of UTF-8 text (through iconv, independently of the program).
std::string Cp932(const std::string& utf8);

// The bytes of lines, each followed by CR LF.
std::string CrLfLines(std::initializer_list<std::string> lines);

// UTF-8 of CP932 bytes (through iconv).
std::string Utf8(const std::string& cp932);

// The page title of a response, as UTF-8; empty when there is none.
std::string TitleOf(const std::string& output);

// env with name set to value, or removed when value is empty.
std::map<std::string, std::string> With(std::map<std::string, std::string> env, const std::string& name,
                                        const std::string& value);

// The title of the current month's page ("2026年3月") and its key ("202603"),
// from the date in UTC.
std::string CurrentMonthTitle();
std::string CurrentMonthKey();

// The titles of the current month when run, which runs the program, begins
// and when it ends: a page of the current month shows one of them (the same
// one unless the month turned while it ran).
struct MonthTitles {
  std::string before, after;
  // title when it is one of them, otherwise before: what to compare title with.
  const std::string& Matching(const std::string& title) const { return title == after ? after : before; }
};
MonthTitles CurrentMonthTitlesAround(const std::function<void()>& run);
