/*
 * Runs work in a forked child whose standard output and error go to one pipe and whose result goes
 * to another, while the parent polls both pipes against a deadline and per-stream byte limits. Fd
 * closes descriptors and ChildProcess kills and reaps the child as the parent unwinds, so a thrown
 * exception leaves no open pipe and no running child. Once both pipes close, the parent waits for
 * the child under the same deadline. It then reports the exit status, the signal, or the limit
 * that stopped it.
 */
#include "admin/access/bounded_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.h"

namespace calendar {

namespace {

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Owns a forked child until it is reaped: one still running when this is
// destroyed, as when an exception passes, is killed and reaped, never left
// running or a zombie.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ~ChildProcess() { KillAndReap(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reaps the child into status if it has ended; false while it runs.
  bool Ended(int& status) {
    if (pid_ <= 0) return true;
    // Zero means the child still runs; any other result, including an error, clears pid_ so it is
    // never waited on twice.
    if (waitpid(pid_, &status, WNOHANG) == 0) return false;
    pid_ = -1;
    return true;
  }

  void KillAndReap() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait ends; it is retried only when a signal
    // interrupts it.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

void MakePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // O_CLOEXEC keeps these pipes from being inherited by any program that is later executed.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw Failure(Failure::Cause::kSystem, std::string("cannot make a pipe: ") + strerror(errno), kFailureChild);
  }
  read_end.Reset(fds[0]);
  write_end.Reset(fds[1]);
}

[[noreturn]] void RunChild(const std::function<int(int)>& work, int out_fd, int diag_fd) {
  struct rlimit no_core = {0, 0};
  // A crash inside work leaves no core file holding the input it was reading.
  setrlimit(RLIMIT_CORE, &no_core);
  // Restores the default, so a write to a pipe the parent has closed ends the child even if the
  // parent ignores SIGPIPE.
  signal(SIGPIPE, SIG_DFL);
  // Standard output and error share diag_fd, so their text arrives interleaved; 127 marks a child
  // whose redirection failed.
  if (dup2(diag_fd, STDOUT_FILENO) < 0 || dup2(diag_fd, STDERR_FILENO) < 0) _exit(127);
  int rc = work(out_fd);
  _exit(rc);
}

}  // namespace

ChildResult RunBoundedChild(const std::function<int(int out_fd)>& work, const ChildLimits& limits) {
  Fd out_read, out_write, diag_read, diag_write;
  MakePipe(out_read, out_write);
  MakePipe(diag_read, diag_write);
  pid_t pid = fork();
  if (pid < 0) throw Failure(Failure::Cause::kSystem, std::string("cannot fork: ") + strerror(errno), kFailureChild);
  if (pid == 0) RunChild(work, out_write.get(), diag_write.get());
  ChildProcess child(pid);
  // The parent must drop its write ends, or its reads would never see end of file after the child
  // exits.
  out_write.Close();
  diag_write.Close();

  ChildResult result;
  auto deadline = std::chrono::steady_clock::now() + limits.time;
  struct Stream {
    Fd* fd;
    std::string* text;
    size_t limit;
    const char* name;
  } streams[] = {{&out_read, &result.output, limits.output_bytes, "output limit"},
                 {&diag_read, &result.diagnostics, limits.diagnostic_bytes, "diagnostics limit"}};
  while (result.stopped_by.empty() && (out_read.get() >= 0 || diag_read.get() >= 0)) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // duration_cast truncates, so less than one millisecond left already counts as time passed.
    if (left.count() <= 0) {
      result.stopped_by = "time limit";
      break;
    }
    pollfd fds[2];
    // A closed stream's fd is -1, which poll ignores, so one pipe can keep being read after the
    // other ends.
    for (int i = 0; i < 2; ++i) fds[i] = {streams[i].fd->get(), POLLIN, 0};
    int ready = poll(fds, 2, static_cast<int>(left.count()));
    // EINTR just loops back to recompute the time left.
    if (ready < 0 && errno != EINTR) {
      result.stopped_by = "poll failed";
      break;
    }
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      // End of file or a read error closes only that stream.
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        streams[i].fd->Close();
        continue;
      }
      Stream& s = streams[i];
      // With a 65536-byte limit, 60000 bytes held and 8000 just read, only 5536 are kept and the
      // stream's name becomes stopped_by.
      if (s.text->size() + static_cast<size_t>(got) > s.limit) {
        s.text->append(buffer, s.limit - s.text->size());
        result.stopped_by = s.name;
        break;
      }
      s.text->append(buffer, static_cast<size_t>(got));
    }
  }
  // Both pipes can close before the child ends; the deadline still holds.
  int status = 0;
  // Polled every 10 ms without blocking, so a child that never exits is still stopped by the
  // deadline.
  while (result.stopped_by.empty() && !child.Ended(status)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      result.stopped_by = "time limit";
    } else {
      usleep(10000);
    }
  }
  // The partial output and diagnostics stay in result when a limit or a poll failure kills the
  // child.
  if (!result.stopped_by.empty()) {
    child.KillAndReap();
  } else if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // exited stays false for a child ended by a signal, and stopped_by names that signal.
    result.stopped_by = std::string("signal ") + strsignal(WTERMSIG(status));
  }
  return result;
}

}  // namespace calendar
