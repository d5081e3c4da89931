// Runs a program once the way a web server runs a CGI program: posix_spawn
// with a CGI environment, the body on a pipe to its standard input, its
// standard output read from a pipe to the end, then reaped with wait4.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ChildRun {
  std::string output;        // every byte written to standard output
  int64_t nanoseconds = 0;   // from the spawn to the reaping
  long max_rss_kib = 0;      // ru_maxrss of the child
  int64_t cpu_nanoseconds = 0;  // the child's user and system time
  int exit_status = -1;      // 128 + signal when killed
};

// env entries are "NAME=value"; args follow the program path as argv[1...].
// The body must fit in a pipe (64 KiB): it is written before the spawn.
// Throws std::runtime_error when the program cannot be started.
ChildRun RunChild(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::string& body);

// The peak resident memory of program, in KiB, as the probe at probe (which
// runs it with args and env and writes the figure to the file result) finds
// it: a child spawned from a process whose own peak is high begins at that
// peak. Throws std::runtime_error when the probe ends with a status above
// max_exit_status.
long ProbedPeakRssKib(const std::string& probe, const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::string& result, int max_exit_status = 0);
