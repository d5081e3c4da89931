/*
 * Tests how the gateway reads a request. ContentLengthValue turns header text into a 32-bit
 * length. ReadPostedBody gathers a posted body from the standard-input handle in the current
 * request context and decodes it. The body test sets the CGI environment and captures the request.
 * It then swaps in a pipe fed by a second thread, so the body arrives in two reads.
 */
#include "gateway/request.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "gateway/form_data.h"
#include "test_text.h"

namespace {

TEST(ContentLength, ReadsTheLeadingNumberRoundingHalvesToEven) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"", 0},      {"abc", 0},    {"12", 12},        {" 12", 12},       {"12abc", 12},
      {"12.5", 12}, {"13.5", 14},  {"-3", -3},        {"+7", 7},         {"1e3", 1000},
      {"1e", 1},    {".5", 0},     {"2147483647", 2147483647},           {"-2147483648", -2147483648},
  };
  for (const Case& c : cases) EXPECT_EQ(ContentLengthValue(T(c.text)), c.value) << c.text;
}

TEST(ContentLength, OutsideThirtyTwoBitsIsMalformed) {
  // 2147483648 is one past the largest 32-bit signed value and 1e10 is ten billion, so each must
  // fail as a malformed request rather than wrap.
  for (const char* text : {"2147483648", "-2147483649", "1e10", "99999999999999999999999"}) {
    Failure f = CaughtFailure([&] { ContentLengthValue(T(text)); });
    EXPECT_EQ(f.cause(), Failure::Cause::kMalformedRequest) << text;
  }
}

// A double-byte character whose two bytes arrive in separate reads is still
// one character.
TEST(ReadPostedBody, DecodesTheBodyAsOnePiece) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  setenv("REQUEST_METHOD", "POST", 1);
  setenv("CONTENT_TYPE", "application/x-www-form-urlencoded", 1);
  setenv("CONTENT_LENGTH", "5", 1);
  setenv("QUERY_STRING", "S1=q", 1);
  CaptureRequest();
  // The body is read from the pipe's read end. The writer sends four bytes, pauses 50 ms, then
  // sends the fifth, so ReadPostedBody(5) must keep reading until all five have come.
  request_context.stdin_handle = fds[0];
  std::thread sender([fd = fds[1]] {
    (void)!write(fd, "S1=\x82", 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)!write(fd, "\xA0", 1);
    close(fd);
  });
  ReadPostedBody(5);
  sender.join();
  close(fds[0]);
  EXPECT_EQ(request_context.body, T("S1=あ"));
  EXPECT_EQ(FieldValue(U"S1"), T("あ;q"));  // body fields before query fields
  for (const char* name : {"REQUEST_METHOD", "CONTENT_TYPE", "CONTENT_LENGTH", "QUERY_STRING"}) unsetenv(name);
}

}  // namespace
