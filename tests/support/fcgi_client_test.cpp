// The FastCGI client against a tiny libfcgi responder that echoes what it
// received: proves the client's encoding and decoding on a real peer, and
// how libfcgi itself handles keep-alive, bad records and hang-ups.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "support/fcgi_client.h"
#include "support/request_runner.h"

namespace {

using Params = std::map<std::string, std::string>;

// The page the echo responder writes for request number n (libfcgi adds
// FCGI_ROLE to the parameters).
std::string EchoPage(int n, const Params& params, const std::string& body) {
  // The parameters come out of the std::map sorted by name, so the expected lines follow FCGI_ROLE
  // in that order.
  std::string page = "Content-Type: text/plain\r\n\r\nrequest " + std::to_string(n) + "\nFCGI_ROLE=RESPONDER\n";
  for (const auto& [name, value] : params) page += name + "=" + value + "\n";
  return page + "stdin:" + body;
}

TEST(FcgiEncoding, RecordsAndLengths) {
  // Header bytes: version 1, type 5, request id 0x0102 high byte first, content length 0, padding
  // 0, reserved 0. That makes 8 bytes and nothing after them.
  EXPECT_EQ(EncodeRecord(fcgi::kStdin, 0x0102, ""), std::string("\x01\x05\x01\x02\0\0\0\0", 8));
  // Content "abc" has length 3, so 5 padding bytes (byte 6) round it up to 8: 8 header + 3 + 5 =
  // 16.
  EXPECT_EQ(EncodeRecord(fcgi::kParams, 1, "abc"), std::string("\x01\x04\0\x01\0\x03\x05\0abc\0\0\0\0\0", 16));
  // Eight content bytes are already a multiple of 8, so no padding is added: 8 + 8 = 16.
  EXPECT_EQ(EncodeRecord(fcgi::kStdout, 1, std::string(8, 'x')).size(), 16u);
  EXPECT_THROW(EncodeRecord(fcgi::kStdin, 1, std::string(fcgi::kMaxContent + 1, 'x')), std::invalid_argument);

  EXPECT_EQ(EncodeNameValue("A", std::string(127, 'v')).substr(0, 3), std::string("\x01\x7f" "A"));
  // At 128 the length takes four bytes, with the top bit of the first set: 0x80 0x00 0x00 0x80.
  EXPECT_EQ(EncodeNameValue("A", std::string(128, 'v')).substr(0, 6), std::string("\x01\x80\0\0\x80" "A", 6));
  // 70000 is 0x00011170; setting the top bit gives 0x80 0x01 0x11 0x70. The empty value then takes
  // a single 0 byte, and the name starts after it.
  EXPECT_EQ(EncodeNameValue(std::string(70000, 'n'), "").substr(0, 6), std::string("\x80\x01\x11\x70\0n", 6));
}

class EchoResponder : public ::testing::Test {
 protected:
  // Each test gets its own responder, so its request count starts at 1.
  FcgiProcess process_{FCGI_ECHO_RESPONDER_PATH, {}};
};

struct RoundTripCase {
  const char* name;
  Params params;
  std::string body;
  size_t params_chunk;
  size_t stdin_chunk;
};

TEST_F(EchoResponder, ParamsAndBodyArriveWhole) {
  // The 70000-byte value pushes the params stream past one record, and the 300-byte name needs the
  // four-byte length. A params_chunk of 3 splits pairs across records. The 200000-byte body fills
  // three records of 65535 and leaves 3395 bytes for a fourth.
  const RoundTripCase cases[] = {
      {"plain GET", {{"QUERY_STRING", "month=199807"}, {"REQUEST_METHOD", "GET"}}, "", fcgi::kMaxContent,
       fcgi::kMaxContent},
      {"empty value", {{"QUERY_STRING", ""}, {"REQUEST_METHOD", "GET"}}, "", fcgi::kMaxContent, fcgi::kMaxContent},
      {"long value and name", {{"HTTP_X", std::string(70000, 'v')}, {std::string(300, 'N'), "1"}}, "x",
       fcgi::kMaxContent, fcgi::kMaxContent},
      {"pairs split across records", {{"A", "1"}, {"CONTENT_LENGTH", "5"}, {"SCRIPT_NAME", "/c"}}, "S1=ab", 3,
       fcgi::kMaxContent},
      {"body byte by byte", {{"CONTENT_LENGTH", "9"}}, std::string("a\0b\r\n\x81\x40z\xff", 9), fcgi::kMaxContent,
       1},
      {"body over several full records", {{"CONTENT_LENGTH", "200000"}}, std::string(200000, 'b'),
       fcgi::kMaxContent, fcgi::kMaxContent},
  };
  // Every case goes to the same process, so the responder's count rises by one per case.
  int n = 0;
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    FcgiRequestOptions options;
    options.params_chunk = c.params_chunk;
    options.stdin_chunk = c.stdin_chunk;
    FcgiResult r = process_.Request(c.params, c.body, options);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.protocol_status, 0);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, EchoPage(++n, c.params, c.body));
    // The error stream carries the count of bytes the responder read, so a body containing NUL and
    // high bytes is shown to arrive whole.
    EXPECT_EQ(r.error_output, "read " + std::to_string(c.body.size()) + " bytes\n");
  }
}

TEST_F(EchoResponder, ApplicationStatusArrives) {
  EXPECT_EQ(process_.Request({{"ECHO_STATUS", "7"}}).exit_status, 7);
  EXPECT_EQ(process_.Request({{"ECHO_STATUS", "0"}}).exit_status, 0);
}

TEST_F(EchoResponder, KeptConnectionServesRequestsInTurn) {
  FcgiConnection connection = process_.Connect();
  FcgiRequestOptions keep;
  keep.keep_connection = true;
  // These are the process's first three requests, so each page's count equals its id.
  for (uint16_t id = 1; id <= 3; ++id) {
    keep.request_id = id;
    FcgiResult r = connection.Request({{"N", std::to_string(id)}}, "body", keep);
    EXPECT_EQ(r.output, EchoPage(id, {{"N", std::to_string(id)}}, "body"));
  }
  // Without the flag the responder closes the connection after the answer.
  FcgiResult last = connection.Request({}, "", {});
  EXPECT_TRUE(last.ended);
  // Nothing follows the last answer because the responder closed the connection.
  EXPECT_EQ(connection.ReadRecord(), std::nullopt);
}

TEST_F(EchoResponder, ManagementRecordIsAnswered) {
  FcgiConnection connection = process_.Connect();
  // A management record has request id 0. A pair with an empty value asks for that variable's
  // value.
  ASSERT_TRUE(connection.SendRaw(EncodeRecord(fcgi::kGetValues, 0, EncodeNameValue("FCGI_MPXS_CONNS", ""))));
  std::optional<FcgiRecord> answer = connection.ReadRecord();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, fcgi::kGetValuesResult);
  EXPECT_EQ(answer->content, EncodeNameValue("FCGI_MPXS_CONNS", "0"));
}

// Whatever a peer sends or fails to send, that connection ends and the
// process goes on serving: the request after it is answered in full. Bad
// records end the connection unanswered; libfcgi takes a stdin record before
// the end of the params as the end of both.
TEST_F(EchoResponder, BadRecordsAndHangUpsEndOnlyTheirConnection) {
  // The first 16 bytes are FCGI_BEGIN_REQUEST: an 8-byte header and an 8-byte body.
  const std::string begin = EncodeRequest({}, "").substr(0, 16);
  const std::string params = EncodeRecord(fcgi::kParams, 1, EncodeNameValue("QUERY_STRING", "a=b"));
  enum Peer { kWaits, kHangsUp };
  struct Case {
    const char* name;
    std::string bytes;
    Peer peer;
    bool answered;
  };
  const Case cases[] = {
      {"unknown version", "\x02" + begin.substr(1), kWaits, false},
      {"header cut short", begin.substr(0, 5), kWaits, false},
      {"pair longer than its record", begin + EncodeRecord(fcgi::kParams, 1, "\x05\x7fQUERY"), kWaits, false},
      {"stdin before params end", begin + EncodeRecord(fcgi::kStdin, 1, "x"), kWaits, true},
      {"hang-up inside params", begin + params, kHangsUp, false},
      {"hang-up inside stdin",
       begin + params + EncodeRecord(fcgi::kParams, 1, "") + EncodeRecord(fcgi::kStdin, 1, "S1=half"), kHangsUp,
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      FcgiConnection connection = process_.Connect();
      // The result is ignored, because only what is read back decides the case.
      connection.SendRaw(c.bytes);
      if (c.peer == kWaits) {
        // Closing the write side hands the responder end of file, so it cannot sit waiting for
        // more input.
        connection.ShutdownWrite();
        FcgiResult r = connection.ReadResponse(1);  // bounded: throws when the responder hangs
        EXPECT_EQ(r.ended, c.answered);
        if (r.ended) {
          // Only an answered case uses up a count.
          EXPECT_EQ(r.output, EchoPage(++n, {}, ""));
        }
      }
    }
    // The connection was destroyed at the brace above, which is itself the hang-up in kHangsUp
    // cases. The process must survive it.
    ASSERT_TRUE(process_.running());
    FcgiResult next = process_.Request({{"CASE", c.name}}, "ok");
    EXPECT_TRUE(next.ended);
    EXPECT_NE(next.output.find("CASE=" + std::string(c.name) + "\nstdin:ok"), std::string::npos);
    // The count is resynced from the "request N" line, where 8 is the length of "request ". That
    // way the next answered case expects N+1.
    n = std::stoi(next.output.substr(next.output.find("request ") + 8));
  }
}

TEST(FcgiProcessLifeCycle, StopReportsHowTheProcessEnded) {
  FcgiProcess terminated(FCGI_ECHO_RESPONDER_PATH, {});
  EXPECT_TRUE(terminated.Request({}).ended);
  // SIGTERM sets the responder's stop flag, its loop ends, and main returns 0.
  EXPECT_EQ(terminated.Stop(SIGTERM), 0);
  EXPECT_FALSE(terminated.running());

  FcgiProcess killed(FCGI_ECHO_RESPONDER_PATH, {});
  // SIGKILL cannot be caught, so Stop reports 128 + 9.
  EXPECT_EQ(killed.Stop(SIGKILL), 128 + SIGKILL);

  FcgiProcess missing("/nonexistent/responder", {});
  // Polls for up to about a second, 1000 tries of 1 ms, until the process ends on its own. Stop
  // then returns the code it ended with.
  for (int i = 0; i < 1000 && missing.running(); ++i) usleep(1000);
  EXPECT_EQ(missing.Stop(SIGTERM), 127);
}

// A responder still waiting for its input never answers: the client gives
// up after its timeout instead of hanging the test.
TEST(FcgiProcessLifeCycle, ReadsAreBoundedInTime) {
  FcgiProcess process(FCGI_ECHO_RESPONDER_PATH, {}, {}, std::chrono::milliseconds(200));
  FcgiConnection connection = process.Connect();
  const std::string request = EncodeRequest({}, "body");
  // The last 8 bytes are the empty FCGI_STDIN record, a header with no content or padding, that
  // ends the body.
  ASSERT_TRUE(connection.SendRaw(request.substr(0, request.size() - 8)));  // all but the end of stdin
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(connection.ReadResponse(1), std::runtime_error);
  // Shows that the 200 ms timeout, not some longer wait, ended the read.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The connection still works after the timed-out read. Sending the missing end of stdin
  // completes the same request.
  ASSERT_TRUE(connection.SendRaw(request.substr(request.size() - 8)));
  EXPECT_TRUE(connection.ReadResponse(1).ended);
}

TEST(RequestRunnerSeam, FastCgiRunnerKeepsOneProcess) {
  std::unique_ptr<RequestRunner> runner = MakeRunner(RunMode::kFastCgi, FCGI_ECHO_RESPONDER_PATH);
  RunResult first = runner->Run({{"REQUEST_METHOD", "POST"}}, "a=1");
  RunResult second = runner->Run({{"REQUEST_METHOD", "GET"}});
  EXPECT_EQ(first.output, EchoPage(1, {{"REQUEST_METHOD", "POST"}}, "a=1"));
  EXPECT_EQ(first.error_output, "read 3 bytes\n");
  // Count 2 shows that the second Run reached the same process over a new connection.
  EXPECT_EQ(second.output, EchoPage(2, {{"REQUEST_METHOD", "GET"}}, ""));
  EXPECT_EQ(second.exit_status, 0);
}

}  // namespace
