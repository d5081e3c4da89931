/*
 * Runs one program as a CGI child and measures it. RunChild writes the whole request body into a
 * pipe, spawns the program with that pipe as standard input and another as standard output, and
 * reads the output to end of file. It then reaps the child with wait4 for wall time, CPU time and
 * peak RSS. ProbedPeakRssKib runs a separate probe program through RunChild and reads the figure
 * the probe leaves in a file.
 */
#include "child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

int64_t Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void WriteWhole(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried. A zero-byte write or any other error throws.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("writing a request body: " + std::string(std::strerror(errno)));
    done += static_cast<size_t>(n);
  }
}

// The pointers point into the caller's strings, so that vector must stay alive and unresized until
// the spawn.
std::vector<char*> NullTerminated(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildRun RunChild(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::string& body) {
  // The body is written before the child exists, with no reader yet, so it must fit in the pipe's
  // buffer.
  if (body.size() > 65536) throw std::runtime_error("request body larger than a pipe");
  int in_pipe[2], out_pipe[2];
  // O_CLOEXEC keeps the raw pipe ends out of the child; the dup2 copies onto descriptors 0 and 1
  // do not carry the flag.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
  }
  WriteWhole(in_pipe[1], body);
  // With the write end closed, the child reads end of file right after the body.
  close(in_pipe[1]);

  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<std::string> env_strings = env;
  std::vector<char*> argv = NullTerminated(argv_strings);
  std::vector<char*> envp = NullTerminated(env_strings);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);

  ChildRun run;
  // The clock starts before posix_spawn, so the spawn's own cost is part of the measured time.
  const int64_t start = Now();
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  // The parent must drop its write end of the output pipe, or the read loop would never see end of
  // file.
  close(out_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    throw std::runtime_error("posix_spawn " + program + ": " + std::strerror(rc));
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the child closed its output; a read error also ends the loop.
    if (n <= 0) break;
    run.output.append(buffer, static_cast<size_t>(n));
  }
  close(out_pipe[0]);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.nanoseconds = Now() - start;
  // On Linux, ru_maxrss is in kilobytes.
  run.max_rss_kib = usage.ru_maxrss;
  run.cpu_nanoseconds = (static_cast<int64_t>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000000 +
                        (static_cast<int64_t>(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000;
  // A child killed by a signal reports 128 plus the signal number.
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

long ProbedPeakRssKib(const std::string& probe, const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::string& result, int max_exit_status) {
  // The probe receives the result file, then the program path, then the program's own arguments.
  std::vector<std::string> probe_args{result, program};
  probe_args.insert(probe_args.end(), args.begin(), args.end());
  const ChildRun run = RunChild(probe, probe_args, env, "");
  if (run.exit_status < 0 || run.exit_status > max_exit_status) throw std::runtime_error("rss_probe " + program + " failed");
  long kib = 0;
  // If the probe left no readable number, the result stays 0.
  std::ifstream(result) >> kib;
  return kib;
}
