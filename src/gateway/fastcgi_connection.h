// One FastCGI connection from a web server, read and answered record by
// record for as long as it lasts, on the assumption that its peer may be
// hostile: every record is checked whenever it comes, no length is trusted,
// and every read and write of a request has a deadline. One request at a
// time: a second FCGI_BEGIN_REQUEST while one is active is answered with
// FCGI_CANT_MPX_CONN. Management records (request id 0) are answered at any
// point (FCGI_GET_VALUES with the values of the names this responder knows,
// any other type with FCGI_UNKNOWN_TYPE). A record that breaks the protocol,
// a stream past its bound, a peer that hangs up or misses the deadline ends
// the connection, dropping the request in progress unanswered.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/request_path.h"

namespace calendar {

struct FastCgiLimits {
  // How long the reading of a request (from the wait for its first record to
  // the end of its body) may take, and again the writing of its answer.
  // Unless fixed, each request's own (RequestTerms) takes its place once its
  // variables have come, for the rest of it and what follows.
  std::chrono::milliseconds deadline;
  bool fixed = false;
};

// The most a request's parameters may take, names, values and lengths
// together, and how many pairs they may hold.
constexpr size_t kMaxParamsBytes = 256 * 1024;
constexpr size_t kMaxParams = 2048;

// The most of an answer held before it is sent. A shorter answer goes out
// whole when its request ends, so that the error page can still replace it;
// a longer one goes out in FCGI_STDOUT records as it is written, and a
// failure after that only ends it where it stands (with the failure's log
// line and FCGI_END_REQUEST).
constexpr size_t kHeldAnswerBytes = 256 * 1024;

class FastCgiConnection {
 public:
  // Takes fd, a connected stream socket, and closes it when destroyed; after
  // a request it answered, its sending side first, then reading what the
  // peer still sends for at most a second (or the deadline, if shorter), so
  // that the answer is not cut off by a reset.
  FastCgiConnection(int fd, const FastCgiLimits& limits);
  ~FastCgiConnection();
  FastCgiConnection(const FastCgiConnection&) = delete;
  FastCgiConnection& operator=(const FastCgiConnection&) = delete;

  int fd() const { return fd_; }
  // The limits as the last request left them.
  const FastCgiLimits& limits() const { return limits_; }

  // Reads the next request (keeping of its body what handler's TakeUp
  // allows, the rest read and dropped), has handler answer it through
  // RequestInProgress, and sends the response (kHeldAnswerBytes), with the log
  // line on FCGI_STDERR and the exit status in FCGI_END_REQUEST. The
  // deadline bounds the time the answer's writing waits for the peer, in
  // all. True when the web server keeps the connection for another request
  // (FCGI_KEEP_CONN); false when the connection is done.
  bool ServeNextRequest(RequestHandler& handler);

  // Whether bytes of a further record were read with the request's: the
  // web server sent on without waiting for the answer, and the next
  // ServeNextRequest is to begin at once, since the socket may never become
  // readable for them.
  bool HasUnreadInput() const { return end_ > start_; }

  // The most bytes of answers, and of records made of them, held at once
  // so far on this connection.
  size_t most_held() const { return most_held_; }

 private:
  class Exchange;
  struct Record;

  bool ReadRecord(Record& record, std::chrono::steady_clock::time_point deadline);
  bool Fill(size_t wanted, std::chrono::steady_clock::time_point deadline);
  bool SendAll(std::string_view bytes, std::chrono::steady_clock::time_point deadline);
  bool AnswerManagement(const Record& record, std::chrono::steady_clock::time_point deadline);
  bool IndexParams();
  bool Answer(RequestInProgress& request, uint16_t request_id);
  void Collect(std::string_view bytes);
  void TakeBack();
  bool Stream(std::string_view content);
  bool SendInTime(std::string_view bytes);
  void NoteHeld() { most_held_ = std::max(most_held_, response_.size() + records_.size()); }

  int fd_;
  FastCgiLimits limits_;
  // Received bytes not yet taken: input_[start_, end_).
  std::unique_ptr<char[]> input_;
  size_t start_ = 0, end_ = 0;
  bool linger_ = false;
  // The request in progress: its parameters as received, then as
  // NUL-terminated names and values with their offsets; its body; its
  // response; the records sent.
  std::string params_;
  std::string variables_;
  struct Entry {
    size_t name, name_length, value;
  };
  std::vector<Entry> index_;
  std::string body_;
  std::string response_, log_, records_;
  // The answer in progress: how far it went.
  struct AnswerState {
    uint16_t request_id = 0;
    size_t sent = 0;    // bytes of it sent in records before its end
    bool cut = false;   // it failed after bytes were sent: the rest is dropped
    bool lost = false;  // the peer stopped taking it
    std::chrono::steady_clock::duration time_left{};  // of the deadline, for its writing
  } answer_;
  size_t most_held_ = 0;
};

}  // namespace calendar
