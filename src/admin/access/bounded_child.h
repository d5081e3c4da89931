// Runs a piece of work in a forked child process, so that a library that may
// crash, loop or flood its output on hostile input cannot harm the caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace calendar {

struct ChildLimits {
  std::chrono::milliseconds time = std::chrono::seconds(60);
  size_t output_bytes = size_t{256} << 20;  // what work may write to out_fd
  size_t diagnostic_bytes = 64 * 1024;      // what it may write to stdout/stderr
};

struct ChildResult {
  std::string output;       // everything work wrote to out_fd
  std::string diagnostics;  // its standard output and error, interleaved
  bool exited = false;      // ended by _exit rather than a signal or a limit
  int exit_status = 0;      // its exit status when exited
  std::string stopped_by;   // the signal or the limit that ended it, otherwise ""
};

// Forks; the child runs work(out_fd) with its standard output and error
// redirected to a pipe, no core dump, and then _exits with work's return
// value. The caller reads both pipes until the child ends, killing it when a
// limit is passed; the child never outlives the call, even when an exception
// (std::bad_alloc) leaves it. The caller must be single-threaded (fork).
// Throws a Failure only when the child cannot be started.
ChildResult RunBoundedChild(const std::function<int(int out_fd)>& work, const ChildLimits& limits);

}  // namespace calendar
