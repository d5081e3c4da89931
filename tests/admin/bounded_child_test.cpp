/*
 * Tests RunBoundedChild, which runs a function in a child process and gives it a descriptor to
 * write its output to. It returns that output, what the child wrote to standard error, how the
 * child ended, and which limit or signal stopped it. Small() sets limits low enough that a loop, a
 * crash or a flood ends well within the tests' time checks. The out-of-memory test runs in a
 * forked process with its own process group, so a child left behind can be killed without touching
 * the test runner.
 */
#include "support/address_sanitizer.h"
#include "admin/access/bounded_child.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

using namespace calendar;

namespace {

using namespace std::chrono_literals;

ChildLimits Small() {
  ChildLimits limits;
  limits.time = 2s;
  limits.output_bytes = 1000;
  limits.diagnostic_bytes = 100;
  return limits;
}

TEST(BoundedChild, CollectsOutputDiagnosticsAndStatus) {
  ChildResult result = RunBoundedChild(
      [](int fd) {
        (void)!write(fd, "report", 6);
        std::fputs("warning\n", stderr);
        // Flushing before the return gets the text out of stdio's buffer, whatever way the child
        // then ends.
        std::fflush(stderr);
        return 3;
      },
      Small());
  EXPECT_EQ(result.output, "report");
  EXPECT_EQ(result.diagnostics, "warning\n");
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.stopped_by, "");
}

TEST(BoundedChild, StopsACrashALoopAndAFlood) {
  struct Case {
    int (*work)(int);
    std::string stopped_by;
  } cases[] = {
      {[](int) -> int { std::abort(); }, "signal Aborted"},
      {[](int) -> int { for (;;) pause(); }, "time limit"},
      {[](int fd) -> int { for (;;) (void)!write(fd, "xxxxxxxx", 8); }, "output limit"},
      {[](int) -> int { for (;;) std::fputs("incorrect memo length\n", stderr); }, "diagnostics limit"},
  };
  for (const Case& c : cases) {
    ChildLimits limits = Small();
    // A short time limit lets the pause() case end quickly; the 5 s check below shows each stop
    // happens promptly.
    limits.time = 300ms;
    auto start = std::chrono::steady_clock::now();
    ChildResult result = RunBoundedChild(c.work, limits);
    EXPECT_EQ(result.stopped_by, c.stopped_by);
    EXPECT_FALSE(result.exited);
    // The collected output and diagnostics must stay within their limits even when the child
    // floods past them.
    EXPECT_LE(result.output.size(), limits.output_bytes);
    EXPECT_LE(result.diagnostics.size(), limits.diagnostic_bytes);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
}

#ifndef ADDRESS_SANITIZER
// The bytes of address space this process has mapped.
rlim_t MappedBytes() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  // The first field of statm is the total program size in pages.
  statm >> pages;
  return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// With 64 MiB of address space to spare, collects a flood under the default
// output limit (256 MiB) until memory runs out; exits 0 when no child is left
// behind, running or as a zombie.
[[noreturn]] void RunOutOfMemoryBesideAChild() {
  // Current mapping plus 64 << 20 = 67,108,864 bytes of headroom.
  const rlim_t room = MappedBytes() + (rlim_t{64} << 20);
  const struct rlimit limit = {room, room};
  // RLIMIT_AS caps the whole address space, so collecting the flood throws bad_alloc in this
  // process long before the default 256 MiB output limit would stop the child.
  setrlimit(RLIMIT_AS, &limit);
  try {
    RunBoundedChild(
        [](int fd) -> int {
          static const char kChunk[65536] = {};
          for (;;) (void)!write(fd, kChunk, sizeof kChunk);
        },
        ChildLimits());
    // Status 2 means the run returned without running out of memory, which the test reads as
    // neither outcome it accepts.
    _exit(2);
  } catch (const std::bad_alloc&) {
  }
  // waitpid(-1, WNOHANG) failing with ECHILD means this process has no child at all, neither
  // running nor a zombie. Any other result means RunBoundedChild left one behind.
  _exit(waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD ? 0 : 1);
}
#endif

TEST(BoundedChild, KillsAndReapsTheChildWhenAnExceptionLeaves) {
#ifdef ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit leaves";
#else
  // In a process group of its own, so that a child left behind can be ended.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // setpgid(0, 0) makes a group whose id is the forked pid, so kill(-pid, ...) reaches any
    // grandchild left running.
    setpgid(0, 0);
    RunOutOfMemoryBesideAChild();
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 1 means a grandchild may still exist; the whole group is killed before the expectation
  // reports it.
  if (WEXITSTATUS(status) == 1) kill(-pid, SIGKILL);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a child was left behind";
#endif
}

}  // namespace
