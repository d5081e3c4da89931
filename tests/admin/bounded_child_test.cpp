#include "admin/access/bounded_child.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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
    limits.time = 300ms;
    auto start = std::chrono::steady_clock::now();
    ChildResult result = RunBoundedChild(c.work, limits);
    EXPECT_EQ(result.stopped_by, c.stopped_by);
    EXPECT_FALSE(result.exited);
    EXPECT_LE(result.output.size(), limits.output_bytes);
    EXPECT_LE(result.diagnostics.size(), limits.diagnostic_bytes);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
}

}  // namespace
