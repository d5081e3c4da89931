// A calendar.cgi child process under the test's control, for what RunCgi
// cannot do: send the body in pieces, kill the process at a chosen moment,
// run it as an unprivileged user or under a file-size limit.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>

#include "support/cgi_runner.h"

struct ChildLimits {
  // Run as the user "nobody" (from root), so that file permissions bind.
  bool as_nobody = false;
  // RLIMIT_FSIZE in bytes, or -1 for none. SIGXFSZ is ignored in the child,
  // so a write past the limit fails with EFBIG, as one fails on a full disk.
  long long file_size_limit = -1;
};

class CgiProcess {
 public:
  // Starts program with exactly env as its environment; standard input is a
  // stream socket the test writes to, standard output a pipe it reads.
  CgiProcess(const std::string& program, const std::map<std::string, std::string>& env, const ChildLimits& limits = {});
  // Kills and reaps the child if Finish was not called.
  ~CgiProcess();
  CgiProcess(const CgiProcess&) = delete;
  CgiProcess& operator=(const CgiProcess&) = delete;

  // Writes bytes to the child's standard input; stops quietly when the child
  // no longer reads.
  void Send(std::string_view bytes);

  // Sends SIGKILL.
  void Kill();

  // Ends the input, reads the output to its end and waits for the child.
  // exit_status is 128 + the signal for a child ended by one.
  CgiResult Finish();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
};
