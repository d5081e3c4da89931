// calendar.cgi as a FastCGI responder: nothing of one request reaches the
// next, the life cycle a process manager relies on, and records no web
// server should send.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <utility>
#include <thread>

#include "support/cgi_runner.h"
#include "support/fcgi_client.h"
#include "support/request_runner.h"

namespace {

using Env = std::map<std::string, std::string>;
using namespace std::chrono_literals;

const std::string kSave = "hidden=19980720.dat&S1=first";

// One step of a sequence: a request, or something done to the board's
// directory between requests.
struct Step {
  Env env;
  std::string body;
  std::function<void(const BoardDirectory&)> action;
};

Step Request(Env env, std::string body = "") { return {std::move(env), std::move(body), nullptr}; }
Step Do(std::function<void(const BoardDirectory&)> action) { return {{}, "", std::move(action)}; }

// Replaces the database by a new file holding bytes, as a restore that
// renames a file into place does.
void ReplaceDatabase(const BoardDirectory& dir, const std::string& bytes) {
  const std::string staged = dir.path() + "/staged";
  std::ofstream(staged, std::ios::binary) << bytes;
  std::filesystem::rename(staged, dir.database());
}

Env WithoutScriptName(Env env) {
  env.erase("SCRIPT_NAME");
  return env;
}

// Every response of a sequence through one FastCGI process is the response
// the same request gets from a CGI process of its own: whatever an earlier
// request captured, failed with or changed can show only through the store.
TEST(FastCgiIsolation, EachResponseIsTheOneACgiProcessGives) {
  const std::string bad_save = "hidden=19980720.dat&S1=%ZZ";
  const std::string save2 = "hidden=19980720.dat&S1=second&B2=x";
  const struct {
    const char* name;
    std::vector<Step> steps;
  } sequences[] = {
      {"a failing request, then good ones",
       {Request(GetEnv("month=%G0")), Request(GetEnv("month=199807")), Request(PostEnv(bad_save), bad_save),
        Request(GetEnv("date=19980720.dat")), Request(GetEnv("month=1998%")), Request(GetEnv(""))}},
      {"alternating fields and variables",
       {Request(GetEnv("date=19980720.dat")), Request(GetEnv("")), Request(PostEnv(kSave), kSave),
        Request(WithoutScriptName(GetEnv("month=199807"))), Request(GetEnv("month=199807")),
        Request(PostEnv(save2, "month=200001"), save2), Request(GetEnv("date=19980720.dat")),
        Request(WithoutScriptName(GetEnv("date=19980720.dat")))}},
      {"a body, then requests without one",
       {Request(PostEnv(kSave), kSave), Request(With(GetEnv(""), "CONTENT_LENGTH", "24")),
        Request(With(PostEnv(""), "CONTENT_LENGTH", "")), Request(GetEnv("date=19980720.dat"))}},
      {"the store failing, then back",
       {Request(PostEnv(kSave), kSave), Do([](const BoardDirectory& dir) { ReplaceDatabase(dir, "not a database"); }),
        Request(GetEnv("month=199807")), Request(PostEnv(save2), save2),
        Do([](const BoardDirectory& dir) { std::filesystem::remove(dir.database()); }),
        Request(GetEnv("month=199807")), Request(PostEnv(save2), save2), Request(GetEnv("date=19980720.dat"))}},
  };
  for (const auto& sequence : sequences) {
    BoardDirectory cgi_dir, fastcgi_dir;
    auto cgi = MakeRunner(RunMode::kCgi, cgi_dir.program());
    auto fastcgi = MakeRunner(RunMode::kFastCgi, fastcgi_dir.program());
    int n = 0;
    for (const Step& step : sequence.steps) {
      ++n;
      if (step.action) {
        step.action(cgi_dir);
        step.action(fastcgi_dir);
        continue;
      }
      RunResult expected = cgi->Run(step.env, step.body);
      RunResult got = fastcgi->Run(step.env, step.body);
      ASSERT_FALSE(expected.output.empty()) << sequence.name << ", step " << n;
      EXPECT_EQ(got.output, expected.output) << sequence.name << ", step " << n;
      EXPECT_EQ(got.exit_status, expected.exit_status) << sequence.name << ", step " << n;
    }
  }
}

// A web server that keeps its connection open sends request after request
// on it; a save is seen by the next request, and an unfinished one is not.
TEST(FastCgiIsolation, RequestsOnOneKeptConnection) {
  BoardDirectory dir;
  FcgiProcess process(dir.program(), {});
  FcgiConnection connection = process.Connect();
  FcgiRequestOptions keep;
  keep.keep_connection = true;
  FcgiResult saved = connection.Request(PostEnv(kSave), kSave, keep);
  ASSERT_EQ(saved.exit_status, 0);
  keep.request_id = 2;
  FcgiResult read = connection.Request(GetEnv("date=19980720.dat"), "", keep);
  EXPECT_NE(read.output.find("cols=80>first</textarea>"), std::string::npos) << read.output;
  keep.request_id = 3;
  FcgiResult failed = connection.Request(GetEnv("month=%G0"), "", keep);
  EXPECT_EQ(failed.exit_status, 1);
  keep.request_id = 4;
  FcgiResult month = connection.Request(GetEnv("month=199807"), "", keep);
  EXPECT_EQ(month.output, RunCgi(dir.program(), GetEnv("month=199807")).output);
  EXPECT_EQ(month.error_output, "");
}

void UseShortDeadline(const BoardDirectory& dir);

// Records the web server sends on a kept connection before it has read an
// answer (the next request, a request for values) are served at once, in
// order: the program has read them with the request before, and the socket
// would never wake it for them. With the short deadline, records left
// waiting would be dropped with the connection after two seconds.
TEST(FastCgiIsolation, RecordsSentAheadOnAKeptConnectionAreServedInOrder) {
  BoardDirectory dir;
  UseShortDeadline(dir);
  FcgiProcess process(dir.program(), {});
  FcgiRequestOptions first;
  first.keep_connection = true;
  FcgiRequestOptions second = first;
  second.request_id = 2;

  {
    FcgiConnection two = process.Connect();
    ASSERT_TRUE(two.SendRaw(EncodeRequest(PostEnv(kSave), kSave, first) +
                            EncodeRequest(GetEnv("date=19980720.dat"), "", second)));
    EXPECT_EQ(two.ReadResponse(1).exit_status, 0);
    const FcgiResult read = two.ReadResponse(2);
    EXPECT_TRUE(read.ended);
    EXPECT_NE(read.output.find("cols=80>first</textarea>"), std::string::npos) << read.output;
    two.Close();  // the process serves one connection at a time
  }

  const std::string month = RunCgi(dir.program(), GetEnv("month=199807")).output;
  FcgiConnection values = process.Connect();
  ASSERT_TRUE(values.SendRaw(EncodeRequest(GetEnv("month=199807"), "", first) +
                             EncodeRecord(fcgi::kGetValues, 0, EncodeNameValue("FCGI_MPXS_CONNS", ""))));
  EXPECT_EQ(values.ReadResponse(1).output, month);
  const std::optional<FcgiRecord> answer = values.ReadRecord();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, fcgi::kGetValuesResult);
  EXPECT_EQ(answer->content, EncodeNameValue("FCGI_MPXS_CONNS", "0"));
  EXPECT_EQ(process.Stop(), 0);
}

bool Ends(FcgiProcess& process, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (process.running()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(FastCgiLifeCycle, StopSignalsWhileWaitingEndTheProcessWithStatusZero) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    BoardDirectory dir;
    FcgiProcess idle(dir.program(), {});
    EXPECT_EQ(idle.Request(GetEnv("month=199807")).exit_status, 0);
    EXPECT_EQ(idle.Stop(signal_number), 0) << signal_number;

    // Waiting on a connection the web server keeps open.
    FcgiProcess kept(dir.program(), {});
    FcgiConnection connection = kept.Connect();
    FcgiRequestOptions keep;
    keep.keep_connection = true;
    EXPECT_EQ(connection.Request(GetEnv("month=199807"), "", keep).exit_status, 0);
    EXPECT_EQ(kept.Stop(signal_number), 0) << signal_number;
  }
}

// Sends a management record on connection and waits for its answer, which
// shows that the process is reading the connection's records.
void AwaitReading(FcgiConnection& connection) {
  ASSERT_TRUE(connection.SendRaw(EncodeRecord(fcgi::kGetValues, 0, EncodeNameValue("FCGI_MPXS_CONNS", ""))));
  std::optional<FcgiRecord> answer = connection.ReadRecord();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, fcgi::kGetValuesResult);
}

// The start of a save's records, cut in its body, and the rest.
std::pair<std::string, std::string> SaveCutInItsBody() {
  const std::string records = EncodeRequest(PostEnv(kSave), kSave);
  return {records.substr(0, records.find(EncodeRecord(fcgi::kStdin, 1, kSave))) +
              EncodeRecord(fcgi::kStdin, 1, kSave.substr(0, 10)),
          EncodeRecord(fcgi::kStdin, 1, kSave.substr(10)) + EncodeRecord(fcgi::kStdin, 1, "")};
}

// A stop signal that comes while a request is being read lets that request
// finish, its save included; then the process ends with status 0.
TEST(FastCgiLifeCycle, StopSignalFinishesTheRequestInProgress) {
  BoardDirectory dir;
  FcgiProcess process(dir.program(), {});
  const auto [head, tail] = SaveCutInItsBody();
  FcgiConnection connection = process.Connect();
  ASSERT_TRUE(connection.SendRaw(head));
  AwaitReading(connection);
  kill(process.pid(), SIGTERM);
  ASSERT_TRUE(connection.SendRaw(tail));
  FcgiResult r = connection.ReadResponse(1);
  connection.Close();  // as a web server does once the request has ended
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.output.find("<td>\r\nfirst\r\n"), std::string::npos) << r.output;
  EXPECT_TRUE(Ends(process, 5s));
  EXPECT_EQ(process.Stop(), 0);
  EXPECT_EQ(RunCgi(dir.program(), GetEnv("month=199807")).output, r.output);
}

// The program built with a deadline of two seconds, in dir.
void UseShortDeadline(const BoardDirectory& dir) {
  std::filesystem::copy_file(SHORT_DEADLINE_PROGRAM, dir.program(), std::filesystem::copy_options::overwrite_existing);
}

constexpr auto kShortDeadline = 2s;

// A stop signal during a request whose peer has stalled ends the process
// within the deadline, with status 0: the build's, or the site's settings
// file's (fastcgi_timeout).
TEST(FastCgiLifeCycle, StopSignalDuringAStalledRequestEndsWithinTheDeadline) {
  for (const bool by_settings : {false, true}) {
    BoardDirectory dir;
    if (by_settings) std::ofstream(dir.path() + "/calendar.conf") << "fastcgi_timeout = 2\n";
    else UseShortDeadline(dir);
    FcgiProcess process(dir.program(), {});
    FcgiConnection connection = process.Connect();
    ASSERT_TRUE(connection.SendRaw(SaveCutInItsBody().first));
    AwaitReading(connection);
    kill(process.pid(), SIGTERM);
    // Without the deadline it would wait for the stalled peer for good; the
    // room beyond it is for a loaded machine.
    EXPECT_TRUE(Ends(process, kShortDeadline + 10s)) << (by_settings ? "settings" : "build");
    EXPECT_EQ(process.Stop(), 0);
  }
}

// A peer that stalls, trickles or does not read holds the process no longer
// than the deadline: the next request is answered soon after.
TEST(FastCgiLifeCycle, SlowPeersAreLetGoAtTheDeadline) {
  BoardDirectory dir;
  UseShortDeadline(dir);
  FcgiProcess process(dir.program(), {});
  // A month page far larger than what a socket holds unread.
  const std::string long_text(60000, 'x');
  for (int day = 10; day < 20; ++day) {
    const std::string save = "hidden=199807" + std::to_string(day) + ".dat&S1=" + long_text;
    ASSERT_EQ(process.Request(PostEnv(save), save).exit_status, 0);
  }
  const std::string month = process.Request(GetEnv("month=199807")).output;
  ASSERT_GT(month.size(), 600000u);
  const std::string big_request = EncodeRequest(GetEnv("month=199807"), "");
  const std::string save_request = EncodeRequest(PostEnv(kSave), kSave);
  const struct {
    const char* name;
    std::function<void(FcgiConnection&)> peer;
  } cases[] = {
      {"stalls mid-body", [](FcgiConnection& c) { c.SendRaw(SaveCutInItsBody().first); }},
      {"sends a byte every 1.5 s",
       [&](FcgiConnection& c) {
         for (size_t i = 0; i < 3; ++i) {
           if (!c.SendRaw(save_request.substr(i, 1))) return;
           std::this_thread::sleep_for(1500ms);
         }
       }},
      {"never reads a large answer", [&](FcgiConnection& c) { c.SendRaw(big_request); }},
  };
  for (const auto& c : cases) {
    FcgiConnection slow = process.Connect();
    c.peer(slow);
    const auto start = std::chrono::steady_clock::now();
    FcgiResult next = process.Request(GetEnv("date=19980720.dat"));
    EXPECT_EQ(next.exit_status, 0) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, kShortDeadline + 6s) << c.name;
  }
  EXPECT_EQ(process.Stop(), 0);
}

// FCGI_WEB_SERVER_ADDRS holds for peers over IPv4 and IPv6 alike: an IPv4
// peer of an IPv6 listener is seen as an IPv4-mapped address.
TEST(FastCgiPeers, OnlyListedWebServersAreAnswered) {
  BoardDirectory dir;
  const struct {
    const char* listen;
    const char* listed;
    const char* from;
    bool answered;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "192.0.2.1", "127.0.0.1", false},
      {"::", "127.0.0.1", "127.0.0.1", true},
      {"::", "192.0.2.1", "127.0.0.1", false},
      {"::", "127.0.0.1", "::1", false},
      {"::1", "127.0.0.1", "::1", false},
      {"::1", "::1", "::1", true},
      {"::1", "192.0.2.1, ::1", "::1", true},
  };
  for (const auto& c : cases) {
    FcgiProcess process(dir.program(), {{"FCGI_WEB_SERVER_ADDRS", c.listed}}, {}, 10s, c.listen);
    FcgiConnection connection = process.ConnectTo(c.from);
    FcgiResult r = connection.Request(GetEnv("month=199807"));
    EXPECT_EQ(r.exit_status, c.answered ? 0 : -1) << c.listen << " " << c.listed << " " << c.from;
    EXPECT_EQ(r.output.empty(), !c.answered) << c.listen << " " << c.listed << " " << c.from;
    EXPECT_EQ(process.Stop(), 0);
  }
}

// Where a broken peer's bytes pause: what comes after arrives once what came
// before has been read.
const std::string kPause = "<pause>";

// Peers that go away or send what no web server should: each ends its own
// request at most, and the next request gets its exact page.
TEST(FastCgiBadInput, BrokenPeersEndOnlyTheirRequest) {
  BoardDirectory dir;
  FcgiProcess process(dir.program(), {});
  const std::string month = RunCgi(dir.program(), GetEnv("month=199807")).output;
  const std::string request = EncodeRequest(GetEnv("month=199807"), "");
  const std::string begin = EncodeRecord(fcgi::kBeginRequest, 1, std::string("\0\1\0\0\0\0\0\0", 8));
  const std::string begin_2 = EncodeRecord(fcgi::kBeginRequest, 2, std::string("\0\1\0\0\0\0\0\0", 8));
  const std::string params_end = request.substr(0, request.find(EncodeRecord(fcgi::kStdin, 1, "")));
  FcgiRequestOptions small;
  small.stdin_chunk = 3;
  // A post whose body the board reads (in records of 3 bytes) but stores
  // nothing of.
  const std::string with_body = EncodeRequest(PostEnv("x=abcd"), "x=abcd", small);
  const std::string body_start = with_body.substr(0, with_body.find(EncodeRecord(fcgi::kStdin, 1, "x=a")));
  const std::string body_head = with_body.substr(0, with_body.find(EncodeRecord(fcgi::kStdin, 1, "bcd")));
  const std::string body_tail = with_body.substr(body_head.size());
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += EncodeNameValue("FCGI_MAX_CONNS", "");
  const struct {
    const char* name;
    std::string bytes;
    bool read_answer;  // false: hang up right after sending
  } cases[] = {
      {"hangs up before the parameters end", request.substr(0, request.size() / 2), false},
      {"hangs up without reading the answer", request, false},
      {"hangs up mid-body", EncodeRequest(PostEnv(kSave), kSave).substr(0, 200), false},
      {"not FastCGI at all", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", true},
      {"a version other than 1", std::string("\x02") + request.substr(1), true},
      {"a record longer than what follows", std::string("\x01\x01\0\x01\xff\xff\0\0", 8) + "abc", true},
      {"a role the board does not play", EncodeRecord(fcgi::kBeginRequest, 1, std::string("\0\3\0\0\0\0\0\0", 8)),
       true},
      {"a name-value length past its record",
       begin + EncodeRecord(fcgi::kParams, 1, std::string("\x7f\x7f" "AB", 4)) + EncodeRecord(fcgi::kParams, 1, ""),
       true},
      {"two four-byte lengths whose sum overflows an int",
       begin + EncodeRecord(fcgi::kParams, 1, std::string("\xc1\xc1\xc1\xc1\xc1\xc1\xc1\xc1", 8) + std::string(90, 'x')) +
           EncodeRecord(fcgi::kParams, 1, ""),
       true},
      {"a four-byte length of 2 GiB",
       begin + EncodeRecord(fcgi::kParams, 1, std::string("\xff\xff\xff\xff\x01" "A", 6)) +
           EncodeRecord(fcgi::kParams, 1, ""),
       true},
      {"stdin for another request id", begin + EncodeRecord(fcgi::kParams, 1, "") +
                                           EncodeRecord(fcgi::kStdin, 9, "x") + EncodeRecord(fcgi::kStdin, 1, ""),
       true},
      {"an unknown record type", EncodeRecord(200, 1, "x") + request, true},
      {"a request for values naming FCGI_MAX_CONNS twelve times, after the parameters were read",
       body_start + kPause + EncodeRecord(fcgi::kGetValues, 0, twelve) + with_body.substr(body_start.size()), true},
      {"a request for values claiming 2 GiB, after the parameters were read",
       body_start + kPause + EncodeRecord(fcgi::kGetValues, 0, std::string("\xff\xff\xff\xff\x01" "A", 6)) +
           with_body.substr(body_start.size()),
       true},
      {"a management record mid-body", body_head + kPause + EncodeRecord(fcgi::kGetValues, 0, twelve) + body_tail, true},
      {"a second request while one is read", body_head + begin_2 + body_tail, true},
      {"an abort", body_head + EncodeRecord(fcgi::kAbortRequest, 1, ""), true},
      {"a record cut short", request.substr(0, request.size() - 3), true},
      {"padding that never comes", params_end + std::string("\x01\x05\0\x01\0\0\xff\0", 8), true},
  };
  for (const auto& c : cases) {
    {
      FcgiConnection connection = process.Connect();
      // Sent in parts, with a pause between, where the case says.
      for (size_t at = 0, pause; at <= c.bytes.size(); at = pause + kPause.size()) {
        pause = std::min(c.bytes.find(kPause, at), c.bytes.size());
        connection.SendRaw(c.bytes.substr(at, pause - at));
        if (pause < c.bytes.size()) std::this_thread::sleep_for(200ms);
      }
      if (c.read_answer) {
        connection.ShutdownWrite();
        while (connection.ReadRecord()) {
        }
      }
    }
    ASSERT_TRUE(process.running()) << c.name;
    FcgiResult next = process.Request(GetEnv("month=199807"));
    EXPECT_EQ(next.output, month) << c.name;
  }
  EXPECT_EQ(process.Stop(), 0);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A field of the process's memory (VmRSS, VmHWM) in KiB.
long StatusKib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

long ResidentKib(pid_t pid) { return StatusKib(pid, "VmRSS"); }

// Memory stays flat over many requests of every kind; one that leaked a
// few hundred bytes per request would pass the bound within this run.
// CALENDAR_TEST_MEMORY_REQUESTS sets how many requests follow the first
// 1,000 (default 1,500; bench/README.md gives the figures of 100,000).
TEST(FastCgiLifeCycle, MemoryStaysFlatOverMixedRequests) {
  if (kAddressSanitizer) {
    // AddressSanitizer holds freed memory back on purpose: resident memory
    // grows whatever the program does.
    GTEST_SKIP() << "resident memory is the sanitizer's in this build";
  }
  BoardDirectory dir;
  FcgiProcess process(dir.program(), {});
  const std::string long_save = "hidden=19980721.dat&S1=" + std::string(20000, 'x');
  auto run_mix = [&](long count) {
    for (long i = 0; i < count; ++i) {
      switch (i % 5) {
        case 0: process.Request(GetEnv("month=1998" + std::string(i % 10 < 5 ? "07" : "08"))); break;
        case 1: process.Request(GetEnv("date=19980720.dat")); break;
        case 2: process.Request(PostEnv(kSave), kSave); break;
        case 3: process.Request(GetEnv("month=%G0&x=" + std::to_string(i))); break;
        case 4: process.Request(PostEnv(long_save), long_save); break;
      }
    }
  };
  const char* more = std::getenv("CALENDAR_TEST_MEMORY_REQUESTS");
  const long count = more ? std::stol(more) : 1500;
  run_mix(1000);
  const long after_warm_up = ResidentKib(process.pid());
  run_mix(count);
  const long after_run = ResidentKib(process.pid());
  run_mix(count);
  const long after_second_run = ResidentKib(process.pid());
  std::printf("resident KiB after 1,000 requests: %ld, after %ld more: %ld, after %ld more: %ld\n", after_warm_up,
              count, after_run, count, after_second_run);
  // Memory that grows with requests grows in both runs; the allocator may
  // still take one step up once, whenever the timing of the peer's writes
  // first has two large buffers alive at once.
  EXPECT_LT(std::min(after_run - after_warm_up, after_second_run - after_run), 256);
  EXPECT_LT(after_second_run - after_warm_up, 1024);
  EXPECT_EQ(process.Stop(), 0);
}

// The month page of 31 of the largest entries costs a process little more
// than the page it holds until the request ends (the page is sent whole, so
// that a store failing halfway is still a clean error page): its peak grows
// over its own size after an empty month by at most 1.5 times the page.
TEST(FastCgiLifeCycle, TheLargestMonthPageCostsAtMostItsSizeAndAHalf) {
  BoardDirectory dir;
  std::ofstream(dir.path() + "/calendar.conf") << "max_entry_characters = 65535\n";
  FcgiProcess process(dir.program(), {});
  const std::string text(65535, 'a');
  for (int day = 1; day <= 31; ++day) {
    const std::string save = "hidden=199807" + std::string(day < 10 ? "0" : "") + std::to_string(day) + ".dat&S1=" + text;
    ASSERT_EQ(process.Request(PostEnv(save), save).output.substr(0, 14), "Status: 200 OK") << day;
  }
  // Another process, so that the saves leave nothing behind in this one.
  ASSERT_EQ(process.Stop(), 0);
  FcgiProcess reader(dir.program(), {});
  ASSERT_EQ(reader.Request(GetEnv("month=199806")).output.substr(0, 14), "Status: 200 OK");
  const long before = ResidentKib(reader.pid());
  const FcgiResult page = reader.Request(GetEnv("month=199807"));
  ASSERT_EQ(page.output.substr(0, 14), "Status: 200 OK");
  const long grown = StatusKib(reader.pid(), "VmHWM") - before;
  std::printf("resident KiB after an empty month: %ld; peak after the month page of %zu bytes: %ld more\n", before,
              page.output.size(), grown);
  if (!kAddressSanitizer) {
    EXPECT_LE(grown, static_cast<long>(page.output.size() * 3 / 2 / 1024));
  }
  EXPECT_EQ(reader.Stop(), 0);
}

// A feed far longer than what a process holds of an answer arrives whole,
// byte for byte as CGI sends it, in records sent as it was written: the
// process's peak memory grows by a fraction of the feed, not by the feed
// twice over (its bytes, then its records).
TEST(FastCgiLifeCycle, ALongFeedGoesOutAsItIsWritten) {
  BoardDirectory dir;
  std::ofstream(dir.path() + "/calendar.conf") << "feeds = on\n";
  FcgiProcess process(dir.program(), {});
  const std::string text(60000, 'x');
  for (int day = 1; day <= 100; ++day) {
    const time_t t = std::time(nullptr) + day * 86400;
    struct tm parts {};
    gmtime_r(&t, &parts);
    char key[16];
    std::strftime(key, sizeof key, "%Y%m%d", &parts);
    const std::string save = "hidden=" + std::string(key) + ".dat&S1=" + text;
    ASSERT_EQ(process.Request(PostEnv(save), save).exit_status, 0);
  }
  const Env feed = With(GetEnv("feed=ics"), "SERVER_NAME", "board.example");
  const std::string expected = RunCgi(dir.program(), feed).output;
  ASSERT_GT(expected.size(), 12'000'000u);
  const long peak_before = StatusKib(process.pid(), "VmHWM");

  FcgiConnection connection = process.Connect();
  ASSERT_TRUE(connection.SendRaw(EncodeRequest(feed, "")));
  std::string output;
  int records = 0;
  bool ended = false;
  while (std::optional<FcgiRecord> record = connection.ReadRecord()) {
    if (record->type == fcgi::kStdout && !record->content.empty()) {
      output += record->content;
      ++records;
    }
    if (record->type == fcgi::kEndRequest) ended = true;
  }
  EXPECT_TRUE(ended);
  EXPECT_GT(records, 1);
  EXPECT_TRUE(output == expected) << output.size() << " bytes, not the " << expected.size() << " CGI sends";
  const long grown = StatusKib(process.pid(), "VmHWM") - peak_before;
  std::printf("peak resident memory: %ld KiB before the feed of %zu bytes, %ld KiB more after it\n", peak_before,
              expected.size(), grown);
  if (!kAddressSanitizer) {
    EXPECT_LT(grown, static_cast<long>(expected.size() / 1024 / 2));
  }
  EXPECT_EQ(process.Stop(), 0);
}

}  // namespace
