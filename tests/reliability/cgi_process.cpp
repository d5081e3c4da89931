/*
 * Runs a CGI program as a child with a socket for standard input and pipes for standard output and
 * error, and collects its result. The constructor wires the descriptors and chooses a launch path.
 * Send feeds input, Kill may interrupt the child, and Finish ends the input, drains both outputs
 * and reaps the child. After Finish the destructor only closes descriptors; without Finish it also
 * kills and reaps the child.
 */
#include "reliability/cgi_process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <vector>

CgiProcess::CgiProcess(const std::string& program, const std::map<std::string, std::string>& env,
                       const ChildLimits& limits) {
  uid_t uid = 0;
  gid_t gid = 0;
  // The user is looked up in the parent, so the child only passes known ids to setgid and setuid.
  if (limits.as_nobody) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) throw std::runtime_error("no user nobody");
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  }
  // Everything the child needs is made before fork: after it, only calls that
  // are safe in the child of a threaded process.
  EnvironmentBlock envp(env);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

  int in[2], out[2], err[2];
  // A socket lets Finish shut down only the writing side and lets Send use MSG_NOSIGNAL; with
  // close-on-exec on every end, only the copies dup2 makes as 0, 1 and 2 reach the program.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) throw std::runtime_error("socketpair failed");
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Without a user change or limit, SpawnProgram starts the child, and on failure all six
  // descriptors are closed before the exception goes on.
  if (!limits.as_nobody && limits.file_size_limit < 0) {
    try {
      pid_ = SpawnProgram(program, envp, in[1], out[1], err[1]);
    } catch (...) {
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      throw;
    }
  } else {
    // A user or a limit of the child's own needs code between fork and exec.
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // 126 marks a setup step that failed in the child, and 127 a failed execve.
      if (dup2(in[1], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(126);
      // SIGPIPE returns to its default, so a write to a closed output ends the program whatever
      // the parent had set.
      signal(SIGPIPE, SIG_DFL);
      if (limits.file_size_limit >= 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{static_cast<rlim_t>(limits.file_size_limit), static_cast<rlim_t>(limits.file_size_limit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      }
      // Groups and gid are dropped before the uid, because after setuid the process can no longer
      // change them.
      if (limits.as_nobody && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
      execve(program.c_str(), argv, envp.pointers.data());
      _exit(127);
    }
  }
  // The parent closes the child's ends, so its reads see end of file once the child exits.
  close(in[1]);
  close(out[1]);
  close(err[1]);
  input_ = in[0];
  output_ = out[0];
  error_ = err[0];
}

CgiProcess::~CgiProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (input_ >= 0) close(input_);
  if (output_ >= 0) close(output_);
  if (error_ >= 0) close(error_);
}

void CgiProcess::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(input_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // An error or a zero-byte send, e.g. once the child has exited, ends sending without a report.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void CgiProcess::Kill() { kill(pid_, SIGKILL); }

CgiResult CgiProcess::Finish() {
  shutdown(input_, SHUT_WR);
  CgiResult result;
  // Standard error holds at most the one log line, which fits the pipe, so it
  // is read once the output is done.
  for (auto [fd, bytes] : {std::pair{output_, &result.output}, std::pair{error_, &result.error}}) {
    char buffer[65536];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes->append(buffer, static_cast<size_t>(n));
    }
  }
  int status = 0;
  // pid_ is cleared after reaping, so the destructor never signals a reaped pid.
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // A child killed by SIGKILL reports 137, which is 128 plus 9.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}
