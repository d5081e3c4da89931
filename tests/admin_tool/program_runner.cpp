/*
 * Runs a program in a forked child with standard input, output and error on three pipes, then
 * waits for it. A separate thread feeds the input while this thread polls output and error into
 * two strings until both pipes close. It returns their text with the exit status, or 128 plus the
 * signal that ended the child. RunAdmin prefixes the built calendar-admin path and gives the child
 * only PATH.
 */
#include "admin_tool/program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/cgi_runner.h"

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& input, std::optional<RunAsUser> user) {
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps unused pipe ends from leaking into the child; dup2 clears the flag on
  // descriptors 0 to 2.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Environment and argument arrays are built before fork, since the child must not allocate.
  EnvironmentBlock envp(env);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls until exec: the test may have threads.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Groups and gid must change before uid, because after setuid the process may no longer change
    // them. Exit 125 marks a failed switch, 127 a failed exec.
    if (user && (setgroups(0, nullptr) != 0 || setgid(user->gid) != 0 || setuid(user->uid) != 0)) _exit(125);
    execve(args[0], args.data(), envp.pointers.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Input is written on its own thread so a child that fills its output pipe before reading input
  // cannot deadlock.
  std::thread feeder = FeedInput(in[1], input);
  ProgramResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        // A read of zero or an error ends that pipe; it is closed and skipped from then on.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  feeder.join();
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProgramResult RunAdmin(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argv = {CALENDAR_ADMIN_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, {{"PATH", "/usr/bin:/bin"}}, input);
}
