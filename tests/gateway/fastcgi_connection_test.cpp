// The record layer in process, over a socket pair, with a deadline short
// enough to test: what a hostile peer sends is answered or dropped, the
// connection never outlives its deadline, and good requests around the bad
// records get their answers.
#include "gateway/fastcgi_connection.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/fcgi_client.h"
#include "gateway/exchange.h"
#include "base/text.h"
#include "site_settings.h"

using namespace calendar;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Params = std::map<std::string, std::string>;

constexpr FastCgiLimits kLimits = {1000ms};
constexpr size_t kMaxBody = 1024;

// The bytes of page the SIZE variable asks for: a block of counted numbers
// whose length (a prime) is no multiple of a record's, repeated, so that a
// record out of place shows.
void AppendPage(std::string& page, size_t size) {
  static const std::string block = [] {
    std::string numbers;
    for (size_t i = 0; numbers.size() < 65521; ++i) numbers += std::to_string(i) + ",";
    numbers.resize(65521);
    return numbers;
  }();
  page.reserve(page.size() + size);
  for (size_t left = size; left > 0; left -= std::min(block.size(), left)) page.append(block, 0, left);
}

std::string PageOf(size_t size) {
  std::string page;
  AppendPage(page, size);
  return page;
}

// Answers with the variable NAME names and the body it was sent; SIZE asks
// for that many more bytes of page, written in pieces of PIECE bytes when
// given, and FAIL for a failure once it is written; DEADLINE_MS is the
// request's own deadline.
class EchoHandler : public RequestHandler {
 public:
  void TakeUp(RequestContext& request) override {
    request.terms.max_body_bytes = kMaxBody;
    const char* deadline = ExchangeOf(request).Variable("DEADLINE_MS");
    request.terms.deadline = deadline ? std::chrono::milliseconds(std::stol(deadline)) : kLimits.deadline;
  }
  void Handle(const RequestContext& request, Response&) override {
    Exchange& exchange = ExchangeOf(request);
    std::string page = "Content-Type: text/plain\r\n\r\n";
    const char* name = exchange.Variable("NAME");
    const char* value = name ? exchange.Variable(name) : nullptr;
    page += std::string(name ? name : "") + "=" + (value ? value : "(unset)") + "\nbody:" + ToUtf8(request.body);
    if (const char* size = exchange.Variable("SIZE")) AppendPage(page, std::stoul(size));
    const char* piece = exchange.Variable("PIECE");
    const size_t step = piece ? std::stoul(piece) : page.size();
    for (size_t at = 0; at < page.size(); at += step) exchange.Write(std::string_view(page).substr(at, step));
    if (exchange.Variable("FAIL")) throw std::runtime_error("the store broke");
  }
  const PageFrame& Frame() const override { return frame_; }
  std::chrono::milliseconds FastCgiDeadline() const noexcept override {
    return std::chrono::seconds(kFastCgiTimeoutSeconds);
  }

 private:
  // The error page framed by the CGI header alone.
  class BareFrame : public PageFrame {
   public:
    void Begin(Response& response, const RequestTerms&, TextView, TextView status) const override {
      response.Header(status);
    }
    void End(Response&) const override {}
    Text WebmasterAddress(const RequestTerms&) const override { return FromUtf8(kWebmasterAddress); }
  };
  BareFrame frame_;
};

Params Get(Params more = {}) {
  more.insert({{"REQUEST_METHOD", "GET"}, {"NAME", "QUERY_STRING"}, {"QUERY_STRING", "q"}});
  return more;
}

Params Post(const std::string& body) {
  return {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "text/plain"},
          {"CONTENT_LENGTH", std::to_string(body.size())}, {"NAME", "CONTENT_LENGTH"}};
}

const std::string kGetPage = "Content-Type: text/plain\r\n\r\nQUERY_STRING=q\nbody:";

std::string Begin(uint16_t id, bool keep = false, uint16_t role = fcgi::kResponder) {
  return EncodeRecord(fcgi::kBeginRequest, id,
                      std::string{0, static_cast<char>(role), static_cast<char>(keep ? 1 : 0), 0, 0, 0, 0, 0});
}

std::string Pairs(const Params& params) {
  std::string pairs;
  for (const auto& [name, value] : params) pairs += EncodeNameValue(name, value);
  return pairs;
}

// A record written out by hand: any lengths, any padding, content as given.
std::string RawRecord(uint8_t type, uint16_t id, size_t length, size_t padding, const std::string& content) {
  return std::string{1, static_cast<char>(type), static_cast<char>(id >> 8), static_cast<char>(id & 0xff),
                     static_cast<char>(length >> 8), static_cast<char>(length & 0xff), static_cast<char>(padding),
                     0} +
         content;
}

// What the responder answered for one request id.
struct Answer {
  std::string out, err;
  bool ended = false;
  int app_status = -1, protocol_status = -1;
};

struct Outcome {
  std::map<uint16_t, Answer> answers;
  std::vector<FcgiRecord> management;  // records of request id 0
  int kept = 0;                        // requests after which the connection stayed open
  size_t most_held = 0;                // of the connection's answers and their records
  Clock::duration took{};              // serving, until the connection was closed
};

std::vector<FcgiRecord> Decode(const std::string& bytes) {
  std::vector<FcgiRecord> records;
  size_t at = 0;
  while (bytes.size() - at >= 8) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    const size_t length = size_t{b[4]} << 8 | b[5];
    if (bytes.size() - at < 8 + length + b[6]) break;
    records.push_back({b[1], static_cast<uint16_t>(b[2] << 8 | b[3]), bytes.substr(at + 8, length)});
    at += 8 + length + b[6];
  }
  EXPECT_EQ(at, bytes.size()) << "a record cut short";
  return records;
}

// Serves one connection whose peer runs peer(fd) and then stops sending;
// the peer's end reads every answer unless read_answers is false.
Outcome Serve(const std::function<void(int)>& peer, const FastCgiLimits& limits = kLimits, bool read_answers = true) {
  int ends[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  std::thread sender([&] {
    peer(ends[0]);
    shutdown(ends[0], SHUT_WR);
  });
  std::string received;
  std::thread reader([&] {
    if (!read_answers) return;
    char buffer[65536];
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<size_t>(n));
  });
  Outcome outcome;
  EchoHandler handler;
  const auto start = Clock::now();
  {
    FastCgiConnection connection(ends[1], limits);
    while (connection.ServeNextRequest(handler)) ++outcome.kept;
    outcome.most_held = connection.most_held();
  }
  outcome.took = Clock::now() - start;
  reader.join();
  sender.join();
  close(ends[0]);
  for (const FcgiRecord& r : Decode(received)) {
    if (r.request_id == 0) {
      outcome.management.push_back(r);
      continue;
    }
    Answer& a = outcome.answers[r.request_id];
    if (r.type == fcgi::kStdout) a.out += r.content;
    if (r.type == fcgi::kStderr) a.err += r.content;
    if (r.type == fcgi::kEndRequest && r.content.size() == 8) {
      a.ended = true;
      a.app_status = static_cast<uint8_t>(r.content[3]);
      a.protocol_status = static_cast<uint8_t>(r.content[4]);
    }
  }
  return outcome;
}

bool SendBytes(int fd, std::string_view bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::function<void(int)> Sends(std::string bytes) {
  return [bytes = std::move(bytes)](int fd) { SendBytes(fd, bytes); };
}

// Waits, sending nothing, until the responder closes the connection (or
// long past any deadline).
void StallUntilClosed(int fd) {
  pollfd closed = {fd, POLLRDHUP, 0};
  poll(&closed, 1, 5000);
}

TEST(FastCgiRecords, AnswersRequestsWhateverTheirCut) {
  const std::string body = "abc";
  FcgiRequestOptions small;
  small.params_chunk = 3;
  small.stdin_chunk = 1;
  FcgiRequestOptions kept;
  kept.keep_connection = true;
  FcgiRequestOptions second;
  second.request_id = 2;
  const struct {
    const char* name;
    std::string bytes;
    int kept;
  } cases[] = {
      {"one record a stream", EncodeRequest(Get(), ""), 0},
      {"streams cut into small records", EncodeRequest(Get(), "", small), 0},
      {"padded records", RawRecord(fcgi::kBeginRequest, 1, 8, 255, Begin(1).substr(8) + std::string(255, 'p')) +
                             RawRecord(fcgi::kParams, 1, Pairs(Get()).size(), 3, Pairs(Get()) + "ppp") +
                             EncodeRecord(fcgi::kParams, 1, "") + RawRecord(fcgi::kStdin, 1, 0, 9, "ppppppppp"),
       0},
      {"two requests on a kept connection", EncodeRequest(Get(), "", kept) + EncodeRequest(Get(), "", second), 1},
  };
  for (const auto& c : cases) {
    Outcome o = Serve(Sends(c.bytes));
    ASSERT_EQ(o.answers.size(), static_cast<size_t>(c.kept + 1)) << c.name;
    for (const auto& [id, answer] : o.answers) {
      EXPECT_EQ(answer.out, kGetPage) << c.name;
      EXPECT_EQ(answer.app_status, 0) << c.name;
    }
    EXPECT_EQ(o.kept, c.kept) << c.name;
  }
}

TEST(FastCgiRecords, BodyIsKeptUpToTheBoundAndVariablesMatchWholeNames) {
  const std::string body(kMaxBody, 'b');
  Outcome o = Serve(Sends(EncodeRequest(Post(body), body + std::string(70000, 'z'))));
  EXPECT_EQ(o.answers[1].out, "Content-Type: text/plain\r\n\r\nCONTENT_LENGTH=1024\nbody:" + body);

  // A name with a NUL byte in it is not the name before the NUL.
  Params params = Get({{"NAME", "HIDDEN"}});
  std::string pairs = Pairs(params) + EncodeNameValue(std::string("HIDDEN\0x", 8), "no");
  Outcome nul = Serve(Sends(Begin(1) + EncodeRecord(fcgi::kParams, 1, pairs) + EncodeRecord(fcgi::kParams, 1, "") +
                            EncodeRecord(fcgi::kStdin, 1, "")));
  EXPECT_EQ(nul.answers[1].out, "Content-Type: text/plain\r\n\r\nHIDDEN=(unset)\nbody:");
}

// Management records are answered wherever they come, and the request
// around them is answered too. FCGI_GET_VALUES names each known value once,
// however often it is asked for.
TEST(FastCgiRecords, ManagementRecordsAreAnsweredAtAnyPoint) {
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += EncodeNameValue("FCGI_MAX_CONNS", "");
  const std::string get_values = EncodeRecord(fcgi::kGetValues, 0, twelve + EncodeNameValue("OTHER", "") +
                                                                        EncodeNameValue("FCGI_MPXS_CONNS", ""));
  const std::string request = EncodeRequest(Post("xy"), "xy");
  const size_t body_at = request.find(EncodeRecord(fcgi::kStdin, 1, "xy"));
  const std::string bytes = get_values + request.substr(0, body_at) + EncodeRecord(fcgi::kStdin, 1, "x") +
                            get_values + EncodeRecord(42, 0, "??") + EncodeRecord(fcgi::kStdin, 1, "y") +
                            EncodeRecord(fcgi::kStdin, 1, "");
  Outcome o = Serve(Sends(bytes));
  EXPECT_EQ(o.answers[1].out, "Content-Type: text/plain\r\n\r\nCONTENT_LENGTH=2\nbody:xy");
  const std::string values = EncodeNameValue("FCGI_MAX_CONNS", "1") + EncodeNameValue("FCGI_MPXS_CONNS", "0");
  ASSERT_EQ(o.management.size(), 3u);
  for (size_t i : {0, 1}) {
    EXPECT_EQ(o.management[i].type, fcgi::kGetValuesResult);
    EXPECT_EQ(o.management[i].content, values);
  }
  EXPECT_EQ(o.management[2].type, fcgi::kUnknownType);
  EXPECT_EQ(o.management[2].content, std::string("\x2a\0\0\0\0\0\0\0", 8));
}

TEST(FastCgiRecords, OneRequestAtATime) {
  const std::string request = EncodeRequest(Get(), "");
  const size_t params_at = request.find(EncodeRecord(fcgi::kParams, 1, Pairs(Get())));
  // A second request while the first is read: refused, the first answered.
  Outcome second = Serve(Sends(request.substr(0, params_at) + Begin(2) + EncodeRecord(fcgi::kParams, 2, "x") +
                               request.substr(params_at)));
  EXPECT_EQ(second.answers[2].protocol_status, 1);  // FCGI_CANT_MPX_CONN
  EXPECT_EQ(second.answers[2].out, "");
  EXPECT_EQ(second.answers[1].out, kGetPage);

  // An aborted request ends unanswered; a kept connection serves the next.
  FcgiRequestOptions kept;
  kept.keep_connection = true;
  Outcome aborted = Serve(Sends(Begin(1, true) + EncodeRecord(fcgi::kParams, 1, "") +
                                EncodeRecord(fcgi::kAbortRequest, 1, "") + EncodeRequest(Get(), "")));
  EXPECT_EQ(aborted.answers[1].out, kGetPage);
  EXPECT_EQ(aborted.kept, 1);

  // A role other than the responder's.
  Outcome role = Serve(Sends(Begin(3, false, 2)));
  EXPECT_EQ(role.answers[3].protocol_status, 3);  // FCGI_UNKNOWN_ROLE
}

// Each of these ends the connection with its request unanswered.
TEST(FastCgiRecords, DropsWhatBreaksTheProtocol) {
  const std::string begin = Begin(1);
  auto params_of = [&](const std::string& pairs) {
    return begin + EncodeRecord(fcgi::kParams, 1, pairs) + EncodeRecord(fcgi::kParams, 1, "") +
           EncodeRecord(fcgi::kStdin, 1, "");
  };
  std::string too_many;
  for (size_t i = 0; i <= kMaxParams; ++i) too_many += EncodeNameValue("V", "");
  std::string too_large;
  for (int i = 0; i < 5; ++i) too_large += EncodeRecord(fcgi::kParams, 1, std::string(60000, 'p'));
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"lengths whose sum overflows an int", params_of(std::string("\xc1\xc1\xc1\xc1\xc1\xc1\xc1\xc1" "x", 9))},
      {"a name of 2 GiB", params_of(std::string("\xff\xff\xff\xff\x01" "A", 6))},
      {"lengths past the end of the stream", params_of("\x05\x05" "ab")},
      {"a length cut by the end of the stream", params_of("\x01\x01" "ab" "\x80")},
      {"more pairs than allowed", params_of(too_many)},
      {"parameters over their bound", begin + too_large},
      {"a version other than 1", std::string(1, '\x02') + params_of("").substr(1)},
      {"a begin record of the wrong length", RawRecord(fcgi::kBeginRequest, 1, 4, 0, "\0\1\0\0")},
      {"the same request begun twice", begin + begin + params_of("").substr(begin.size())},
      {"a record of another type among the parameters", begin + EncodeRecord(8, 1, "x") + params_of("")},
      {"the body before the parameters end", begin + EncodeRecord(fcgi::kStdin, 1, "x") + params_of("")},
      {"parameters after their end", params_of("").substr(0, params_of("").size() - 8) +
                                         EncodeRecord(fcgi::kParams, 1, "x") + EncodeRecord(fcgi::kStdin, 1, "")},
      {"a record cut short", params_of("").substr(0, params_of("").size() - 3)},
      {"padding that never comes", begin + EncodeRecord(fcgi::kParams, 1, "") + RawRecord(fcgi::kStdin, 1, 0, 200, "")},
  };
  for (const auto& c : cases) {
    Outcome o = Serve(Sends(c.bytes));
    EXPECT_FALSE(o.answers[1].ended) << c.name;
    EXPECT_EQ(o.answers[1].out, "") << c.name;
    EXPECT_LT(o.took, kLimits.deadline) << c.name;
  }
}

// Records of requests not in progress and management records that cannot
// be read are dropped; the connection goes on.
TEST(FastCgiRecords, IgnoresRecordsOfNoRequestInProgress) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a management record claiming 2 GiB", EncodeRecord(fcgi::kGetValues, 0, std::string("\xff\xff\xff\xff\x01" "A", 6))},
      {"a management record with lengths overflowing an int",
       EncodeRecord(fcgi::kGetValues, 0, std::string("\xc1\xc1\xc1\xc1\xc1\xc1\xc1\xc1", 8))},
      {"stdin of another request", EncodeRecord(fcgi::kStdin, 9, "x")},
      {"an unknown type for another request", EncodeRecord(200, 1, "x")},
  };
  for (const auto& c : cases) {
    Outcome o = Serve(Sends(c.bytes + EncodeRequest(Get(), "")));
    EXPECT_EQ(o.answers[1].out, kGetPage) << c.name;
    EXPECT_TRUE(o.management.empty()) << c.name;
  }
}

// An answer longer than what the connection holds goes out as it is
// written, whole and in order, whatever the cut of its writes; the
// connection never holds more than that bound of it (and its records).
// Until a byte has gone out, a failure's error page replaces the answer;
// after, the answer ends where it stands, with the failure in the log.
TEST(FastCgiAnswers, LongAnswersGoOutAsTheyAreWritten) {
  const size_t kLong = 8'000'000;
  const struct {
    const char* name;
    size_t size;
    const char* piece;  // nullptr: in one write
  } cases[] = {
      {"short", 1000, "7"},
      {"as long as what is held", kHeldAnswerBytes - kGetPage.size(), "4096"},
      {"one byte longer", kHeldAnswerBytes - kGetPage.size() + 1, "4096"},
      {"long, in one write", kLong, nullptr},
      {"long, in small writes", kLong, "1000"},
      {"long, in writes longer than what is held", kLong, "300001"},
  };
  for (const auto& c : cases) {
    Params params = Get({{"SIZE", std::to_string(c.size)}});
    if (c.piece) params["PIECE"] = c.piece;
    Outcome o = Serve(Sends(EncodeRequest(params, "")));
    EXPECT_TRUE(o.answers[1].out == kGetPage + PageOf(c.size)) << c.name << ": " << o.answers[1].out.size();
    EXPECT_EQ(o.answers[1].app_status, 0) << c.name;
    EXPECT_LE(o.most_held, 2 * kHeldAnswerBytes + 4096) << c.name;
  }

  const std::string error_page_start = "Status: 500 Internal Server Error\r\n";
  Outcome early = Serve(Sends(EncodeRequest(Get({{"SIZE", "100000"}, {"PIECE", "1000"}, {"FAIL", "1"}}), "")));
  EXPECT_EQ(early.answers[1].out.substr(0, error_page_start.size()), error_page_start);
  EXPECT_EQ(early.answers[1].out.find("0,1,2,"), std::string::npos);
  EXPECT_EQ(early.answers[1].app_status, 1);

  Outcome late = Serve(Sends(EncodeRequest(Get({{"SIZE", "1000000"}, {"PIECE", "1000"}, {"FAIL", "1"}}), "")));
  const Answer& cut = late.answers[1];
  EXPECT_TRUE(cut.ended);
  EXPECT_EQ(cut.app_status, 1);
  EXPECT_GT(cut.out.size(), kHeldAnswerBytes);
  EXPECT_TRUE(cut.out == (kGetPage + PageOf(1000000)).substr(0, cut.out.size())) << "not the answer's start";
  EXPECT_NE(cut.err.find("the store broke"), std::string::npos) << cut.err;
  EXPECT_NE(cut.err.find("cut short after its first " + std::to_string(cut.out.size()) + " bytes"),
            std::string::npos)
      << cut.err;
}

// The deadline bounds the answer's writing in all: a peer that takes a
// long answer a little at a time is let go once it has made the answer wait
// that long, long before it has it all.
TEST(FastCgiDeadline, ASlowReaderIsLetGoWithinTheDeadlineInAll) {
  size_t received = 0;
  const auto slow_reader = [&](int fd) {
    SendBytes(fd, EncodeRequest(Get({{"SIZE", "8000000"}, {"PIECE", "65536"}}), ""));
    char buffer[65536];
    for (int i = 0; i < 400; ++i) {
      std::this_thread::sleep_for(100ms);
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      received += static_cast<size_t>(n);
    }
  };
  Serve(slow_reader, kLimits, false);
  EXPECT_LT(received, 4'000'000u);
}

// However a peer stalls, the connection is closed within the deadline of
// the request's reading or of its answer's writing.
TEST(FastCgiDeadline, StalledPeersAreLetGo) {
  const std::string request = EncodeRequest(Post("0123456789"), "0123456789");
  const struct {
    const char* name;
    std::function<void(int)> peer;
    bool read_answers;
  } cases[] = {
      {"sends nothing", StallUntilClosed, true},
      {"stalls mid-body",
       [&](int fd) {
         SendBytes(fd, std::string_view(request).substr(0, request.size() - 20));
         StallUntilClosed(fd);
       },
       true},
      {"sends a byte every 300 ms",
       [&](int fd) {
         for (size_t i = 0; i < request.size(); ++i) {
           if (!SendBytes(fd, std::string_view(request).substr(i, 1))) return;
           std::this_thread::sleep_for(300ms);
         }
       },
       true},
      {"never reads a large answer", Sends(EncodeRequest(Get({{"SIZE", "8000000"}}), "")), false},
  };
  for (const auto& c : cases) {
    Outcome o = Serve(c.peer, kLimits, c.read_answers);
    EXPECT_FALSE(o.answers[1].ended) << c.name;
    EXPECT_GE(o.took, kLimits.deadline - 50ms) << c.name;
    // Far below the trickling peer's whole request (over 30 s), with room
    // for a loaded machine.
    EXPECT_LT(o.took, kLimits.deadline + 10s) << c.name;
  }
}

// A request's own deadline, taken up once its variables have come, bounds
// the wait for the next request on a kept connection; a fixed one holds
// instead. (Only lower bounds: each case outlasts the other deadline.)
TEST(FastCgiDeadline, EachRequestTakesUpItsOwnUnlessFixed) {
  const struct {
    bool fixed;
    const char* request_deadline_ms;
    std::chrono::milliseconds at_least;
  } cases[] = {{false, "3000", 3000ms}, {true, "300", kLimits.deadline}};
  for (const auto& c : cases) {
    const std::string request =
        EncodeRequest(Get({{"DEADLINE_MS", c.request_deadline_ms}}), "", {.keep_connection = true});
    Outcome o = Serve(
        [&](int fd) {
          SendBytes(fd, request);
          StallUntilClosed(fd);
        },
        {kLimits.deadline, c.fixed});
    EXPECT_TRUE(o.answers[1].ended) << c.fixed;
    EXPECT_GE(o.took, c.at_least - 50ms) << c.fixed;
  }
}

}  // namespace
