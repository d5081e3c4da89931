/*
 * Runs the built program for tests, either as a CGI child per request or through one FastCGI
 * responder per program, and returns its output, error output, exit status and peak memory as a
 * CgiResult. In CGI mode, Run spawns the program with pipes or a file as its standard streams. A
 * feeder thread writes the body while the caller reads output, and another thread drains standard
 * error, so no pipe fills up. FastCGI responders live in a shared map guarded by a mutex, created
 * by the first RunCgi and stopped when BoardDirectory is destroyed. The remaining helpers build
 * request environments, convert CP932, and compute the current month's title.
 */
#include "support/cgi_runner.h"

#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/fcgi_client.h"
#ifdef CALENDAR_TEST_WITH_POSTGRESQL
#include "postgresql/pg_test_server.h"
#endif

namespace fs = std::filesystem;

namespace {

// In FastCGI mode each program gets one responder process, started on its
// first request and kept until its directory goes, so that every request of
// a test after the first also shows what the previous ones left behind.
std::mutex responders_mutex;
// Keyed by the program's full path. Entries are shared_ptr, so a request already holding a
// responder keeps it alive even after StopResponderFor has erased the entry.
std::map<std::string, std::shared_ptr<FcgiProcess>> responders;

std::shared_ptr<FcgiProcess> ResponderFor(const std::string& program) {
  std::lock_guard<std::mutex> lock(responders_mutex);
  // operator[] inserts an empty pointer for a new program, so the first caller creates the process
  // under the lock and concurrent callers all get the same one.
  std::shared_ptr<FcgiProcess>& responder = responders[program];
  // A process manager gives the program no CGI variables of its own.
  if (!responder) responder = std::make_shared<FcgiProcess>(program, std::map<std::string, std::string>{});
  return responder;
}

void StopResponderFor(const std::string& program) {
  std::shared_ptr<FcgiProcess> responder;
  {
    std::lock_guard<std::mutex> lock(responders_mutex);
    auto found = responders.find(program);
    if (found == responders.end()) return;
    // The entry is taken out under the lock, but it is stopped outside it, so waiting for the
    // process to end does not block requests to other programs.
    responder = std::move(found->second);
    responders.erase(found);
  }
  // A responder that ended on its own, or not with status 0 on SIGTERM, is a
  // fault of the program that no single request may show.
  if (!responder->running() || responder->Stop() != 0) {
    std::fprintf(stderr, "FastCGI responder %s did not last until SIGTERM and end with status 0\n",
                 program.c_str());
    std::abort();
  }
}

// env with the server settings of program's directory added: what the web
// server's configuration sets for it, in either mode.
std::map<std::string, std::string> WithServerSettings(const std::string& program,
                                                      std::map<std::string, std::string> env) {
  // A missing file leaves the stream failed, the loop never runs, and env comes back unchanged.
  std::ifstream in(fs::path(program).parent_path() / kServerSettingsFile);
  for (std::string line; std::getline(in, line);) {
    size_t equals = line.find('=');
    // The line splits at the first '=', so "A=b=c" gives A = "b=c". Lines without '=' are skipped.
    // emplace does not overwrite an existing name, so a variable already in the request's env wins
    // over the file.
    if (equals != std::string::npos) env.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return env;
}

// The peak resident memory of a running process, from /proc.
long PeakRssKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line reads like "VmHWM:    1234 kB". stol skips the spaces and stops at " kB", giving
    // 1234. If the line is missing or the file cannot be read, the result is 0.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

CgiResult RunFastCgi(const std::string& program, const std::map<std::string, std::string>& env,
                     const std::string& body) {
  std::shared_ptr<FcgiProcess> responder = ResponderFor(program);
  FcgiResult r = responder->Request(WithServerSettings(program, env), body);
  CgiResult result;
  result.output = std::move(r.output);
  result.error = std::move(r.error_output);
  // ended is false when the connection closed before an end-request record; that case is reported
  // as -1.
  result.exit_status = r.ended ? r.exit_status : -1;
  // The responder outlives the request, so this is its peak across every request so far, not just
  // this one.
  result.peak_rss_kib = PeakRssKib(responder->pid());
  return result;
}

}  // namespace

RunMode TestRunMode() {
  const char* mode = std::getenv("CALENDAR_TEST_RUN_MODE");
  // Only an exact match with the FastCGI mode name selects it; an unset or any other value means
  // CGI.
  return mode && std::string(mode) == ModeName(RunMode::kFastCgi) ? RunMode::kFastCgi : RunMode::kCgi;
}

BoardDirectory::BoardDirectory() {
  std::string pattern = (fs::temp_directory_path() / "calendar-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer itself, which is why pattern is then taken as the
  // path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  fs::copy_file(CALENDAR_CGI_PATH, program());
#ifdef CALENDAR_TEST_WITH_POSTGRESQL
  if (!TestServerState().empty()) {
    database_url_ = NewScratchSchema();
    // The URL is written into the server settings file, so both run modes pick it up through
    // WithServerSettings.
    std::ofstream(path_ + "/" + kServerSettingsFile) << "CALENDAR_DATABASE_URL=" << database_url_ << "\n";
  }
#endif
}

BoardDirectory::~BoardDirectory() {
  // The responder is stopped while its program and database still exist, before the directory is
  // removed. If the board never ran in FastCGI mode there is no entry and nothing happens.
  StopResponderFor(program());
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

EnvironmentBlock::EnvironmentBlock(const std::map<std::string, std::string>& env) {
  for (const auto& [name, value] : env) strings.push_back(name + "=" + value);
  // Pointers are taken only after every string has been added. Growing the vector moves the
  // strings, and a short string's buffer moves with it, which would leave earlier pointers
  // dangling.
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
}

std::thread FeedInput(int fd, const std::string& body) {
  // body is captured by reference, so it must outlive the thread; every caller joins before
  // returning.
  return std::thread([fd, &body] {
    size_t done = 0;
    while (done < body.size()) {
      ssize_t n = write(fd, body.data() + done, body.size() - done);
      // With SIGPIPE ignored, a program that closed its input makes write fail here instead of
      // killing the process.
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Closing gives the program end-of-file even when the write stopped early. With an empty body
    // this happens at once.
    close(fd);
  });
}

pid_t SpawnProgram(const std::string& program, EnvironmentBlock& env, int in, int out, int err) {
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the target, so 0, 1 and 2 survive exec while the O_CLOEXEC
  // originals are closed.
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  // The parent ignores SIGPIPE (see Run), and an ignored disposition survives exec. Resetting it
  // here lets the program die on a broken pipe as it would under a web server.
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, env.pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns an error number instead of setting errno, so only the program name is
  // reported.
  if (rc != 0) throw std::runtime_error("posix_spawn failed: " + program);
  return pid;
}

namespace {

// Spawns program with out_fd as its standard output. With a pipe, read_fd is
// the read end: the parent closes out_fd after the spawn and reads to the end,
// noting the size of each read in reads when given.
CgiResult Run(const std::string& program, const std::map<std::string, std::string>& env, const std::string& body,
              int out_fd, int read_fd, std::vector<size_t>* reads = nullptr) {
  int in_pipe[2], err_pipe[2];
  // Close-on-exec keeps these ends out of any other child spawned concurrently. An inherited write
  // end would stop the reader from ever seeing end-of-file.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  EnvironmentBlock envp(WithServerSettings(program, env));
  // A program may refuse a body unread: the feeder then meets a closed pipe,
  // which must fail its write rather than kill the test.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid;
  try {
    pid = SpawnProgram(program, envp, in_pipe[0], out_fd, err_pipe[1]);
  } catch (...) {
    for (int fd : {in_pipe[0], in_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    // out_fd belongs to this function only when it is a pipe or socket end. A file descriptor
    // stays open for the caller to read back.
    if (read_fd >= 0) close(out_fd);
    throw;
  }
  // The parent must drop its copies of the child's ends. Otherwise the reads below never see
  // end-of-file and the program never sees end of input.
  close(in_pipe[0]);
  close(err_pipe[1]);
  if (read_fd >= 0) close(out_fd);

  std::thread feeder = FeedInput(in_pipe[1], body);
  CgiResult result;
  // Standard error is drained concurrently with standard output, so a program that fills one pipe
  // while the parent reads the other cannot stall. The thread writes only result.error, the main
  // thread only result.output, and both are joined before result is read.
  std::thread error_reader([fd = err_pipe[0], &result] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) result.error.append(buffer, static_cast<size_t>(n));
    close(fd);
  });
  if (read_fd >= 0) {
    // Larger than any one write, which a packet socket hands over whole.
    std::vector<char> buffer(1 << 20);
    ssize_t n;
    while ((n = read(read_fd, buffer.data(), buffer.size())) > 0) {
      result.output.append(buffer.data(), static_cast<size_t>(n));
      if (reads) reads->push_back(static_cast<size_t>(n));
    }
    close(read_fd);
  }
  feeder.join();
  error_reader.join();
  int status = 0;
  rusage usage{};
  // The child is reaped only after its streams reach end-of-file. ru_maxrss is in KiB on Linux.
  wait4(pid, &status, 0, &usage);
  result.peak_rss_kib = usage.ru_maxrss;
  // A signal is reported shell-style, for example SIGSEGV (11) as 139.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

CgiResult RunCgi(const std::string& program, const std::map<std::string, std::string>& env,
                 const std::string& body) {
  if (TestRunMode() == RunMode::kFastCgi) return RunFastCgi(program, env, body);
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return Run(program, env, body, out_pipe[1], out_pipe[0]);
}

CgiResult RunCgiCountingWrites(const std::string& program, const std::map<std::string, std::string>& env,
                               std::vector<size_t>& writes) {
  int out_socket[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, out_socket) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  // Room for the largest write a test makes, so that none is refused.
  const int room = 1 << 20;
  setsockopt(out_socket[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  // The body is always empty, and this path ignores the run mode.
  return Run(program, env, "", out_socket[1], out_socket[0], &writes);
}

CgiResult RunCgiToFile(const std::string& program, const std::map<std::string, std::string>& env,
                       const std::string& body, const std::string& prefix) {
  char path[] = "/tmp/calendar-out-XXXXXX";
  int fd = mkostemp(path, O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  // The name is removed at once, so nothing is left in /tmp; the descriptor still reaches the
  // file.
  unlink(path);
  // Writing the prefix moves the shared file offset to its end. The child's standard output refers
  // to the same open file, so its output follows the prefix.
  if (write(fd, prefix.data(), prefix.size()) != static_cast<ssize_t>(prefix.size())) {
    throw std::runtime_error("write failed");
  }
  CgiResult result = Run(program, env, body, fd, -1);
  // The file's size is prefix plus output; pread from offset 0 returns both without moving the
  // offset.
  off_t size = lseek(fd, 0, SEEK_END);
  result.output.resize(static_cast<size_t>(size));
  if (pread(fd, result.output.data(), result.output.size(), 0) != size) throw std::runtime_error("pread failed");
  close(fd);
  return result;
}

std::map<std::string, std::string> GetEnv(const std::string& query) {
  return {{"REQUEST_METHOD", "GET"},
          {"QUERY_STRING", query},
          {"SCRIPT_NAME", "/cgi-bin/calendar.cgi"},
          {"GATEWAY_INTERFACE", "CGI/1.1"},
          {"TZ", "UTC0"},
          {"SERVER_PROTOCOL", "HTTP/1.1"}};
}

std::map<std::string, std::string> PostEnv(const std::string& body, const std::string& query) {
  auto env = GetEnv(query);
  env["REQUEST_METHOD"] = "POST";
  env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
  // The length is in bytes of body as given, for example 7 for "a=1&b=2".
  env["CONTENT_LENGTH"] = std::to_string(body.size());
  return env;
}

namespace {

std::string Iconv(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  // A one-byte CP932 character can take three bytes in UTF-8, so three bytes per input byte always
  // suffices. If the buffer still ran out, iconv would fail and this function would throw.
  std::string out(in.size() * 3 + 16, '\0');
  char* in_p = const_cast<char*>(in.data());
  size_t in_left = in.size();
  char* out_p = out.data();
  size_t out_left = out.size();
  size_t rc = iconv(cd, &in_p, &in_left, &out_p, &out_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) throw std::runtime_error(std::string("cannot convert to ") + to + ": " + in);
  // out_left is the unused tail, so out ends up with exactly the converted bytes.
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

std::string Cp932(const std::string& utf8) { return Iconv("CP932", "UTF-8", utf8); }

std::string Utf8(const std::string& cp932) { return Iconv("UTF-8", "CP932", cp932); }

std::string CrLfLines(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::string TitleOf(const std::string& output) {
  size_t start = output.find("<TITLE>");
  size_t end = output.find("</TITLE>");
  if (start == std::string::npos || end == std::string::npos) return "";
  // 7 is the length of "<TITLE>". Only the first pair of uppercase tags is used, and the bytes
  // between them are taken as CP932.
  return Utf8(output.substr(start + 7, end - start - 7));
}

std::map<std::string, std::string> With(std::map<std::string, std::string> env, const std::string& name,
                                        const std::string& value) {
  // An empty value therefore cannot set a variable to empty; it removes it.
  if (value.empty()) {
    env.erase(name);
  } else {
    env[name] = value;
  }
  return env;
}

namespace {

std::tm TodayUtc() {
  time_t now = time(nullptr);
  struct tm utc;
  // gmtime_r writes into the caller's struct instead of shared storage, so concurrent tests can
  // call it.
  gmtime_r(&now, &utc);
  return utc;
}

}  // namespace

std::string CurrentMonthTitle() {
  std::tm today = TodayUtc();
  char year[16];
  std::snprintf(year, sizeof year, "%04d", today.tm_year + 1900);
  // The year is zero-padded to four digits and the month is not: March 2026 gives "2026年3月".
  return std::string(year) + "年" + std::to_string(today.tm_mon + 1) + "月";
}

std::string CurrentMonthKey() {
  std::tm today = TodayUtc();
  char key[32];
  // Both fields are padded here: March 2026 gives "202603".
  std::snprintf(key, sizeof key, "%04d%02d", today.tm_year + 1900, today.tm_mon + 1);
  return key;
}

MonthTitles CurrentMonthTitlesAround(const std::function<void()>& run) {
  MonthTitles titles;
  // Reading the clock before and after run brackets the program's own reading, so a month change
  // during run still matches one of the two titles.
  titles.before = CurrentMonthTitle();
  run();
  titles.after = CurrentMonthTitle();
  return titles;
}
