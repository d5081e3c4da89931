#include "gateway/fastcgi_connection.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "gateway/exchange.h"
#include "gateway/fastcgi_record.h"

namespace calendar {

namespace {

// Deadlines run on the monotonic clock: the program's Clock (base/clock.h) tells
// the date, and may stand still in a test.
using Steady = std::chrono::steady_clock;

// Room for the largest record: header, content and padding.
constexpr size_t kInputSize = 80 * 1024;
static_assert(kInputSize >= fastcgi::kHeaderSize + fastcgi::kMaxContent + fastcgi::kMaxPadding);

// A buffer that grew past this is given back after its request, so that one
// large page does not hold memory for the life of a kept connection.
constexpr size_t kKeptCapacity = 1 << 20;

// How long the close waits for the peer to finish sending.
constexpr auto kCloseWait = std::chrono::seconds(1);

// What FCGI_GET_VALUES may ask of this responder: one connection at a time,
// one request on it at a time.
constexpr struct {
  std::string_view name, value;
} kValues[] = {{"FCGI_MAX_CONNS", "1"}, {"FCGI_MAX_REQS", "1"}, {"FCGI_MPXS_CONNS", "0"}};

// Waits until fd is ready for events or deadline passes; false then, or on
// a failure of the wait.
bool WaitFor(int fd, short events, Steady::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
    if (left <= 0) return false;
    pollfd ready = {fd, events, 0};
    const int n = poll(&ready, 1, static_cast<int>(std::min<long long>(left, 60 * 1000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

void Shrink(std::string& buffer) {
  buffer.clear();
  if (buffer.capacity() > kKeptCapacity) std::string().swap(buffer);
}

}  // namespace

struct FastCgiConnection::Record {
  fastcgi::Header header;
  std::string_view content;  // valid until the next read
};

// The request as the request path sees it, served from the connection's
// buffers.
class FastCgiConnection::Exchange : public calendar::Exchange {
 public:
  explicit Exchange(FastCgiConnection& connection) : c_(connection) {}

  const char* Variable(const char* name) override {
    const size_t length = std::strlen(name);
    for (const auto& v : c_.index_) {
      if (v.name_length == length && std::memcmp(c_.variables_.data() + v.name, name, length) == 0) {
        return c_.variables_.data() + v.value;
      }
    }
    return nullptr;
  }

  size_t Read(char* buffer, size_t max) override {
    const size_t n = std::min(max, c_.body_.size() - read_);
    std::memcpy(buffer, c_.body_.data() + read_, n);
    read_ += n;
    return n;
  }

  void Write(std::string_view bytes) override { c_.Collect(bytes); }
  void Restart() override { c_.TakeBack(); }
  void CutHere() override {}
  void Log(std::string_view line) override { c_.log_.append(line); }

 private:
  FastCgiConnection& c_;
  size_t read_ = 0;
};

FastCgiConnection::FastCgiConnection(int fd, const FastCgiLimits& limits)
    : fd_(fd), limits_(limits), input_(new char[kInputSize]) {}

FastCgiConnection::~FastCgiConnection() {
  // Closed with input unread, a socket resets the connection, and the peer
  // may lose the answer it has not read yet: after an answer, the peer's end
  // of input is awaited first, for a bounded time.
  shutdown(fd_, SHUT_WR);
  const auto until =
      Steady::now() + (linger_ ? std::min<Steady::duration>(kCloseWait, limits_.deadline) : Steady::duration::zero());
  while (WaitFor(fd_, POLLIN, until)) {
    const ssize_t n = recv(fd_, input_.get(), kInputSize, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
  }
  close(fd_);
}

bool FastCgiConnection::Fill(size_t wanted, Steady::time_point deadline) {
  if (end_ - start_ >= wanted) return true;
  if (kInputSize - start_ < wanted) {
    std::memmove(input_.get(), input_.get() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  while (end_ - start_ < wanted) {
    const ssize_t n = recv(fd_, input_.get() + end_, kInputSize - end_, MSG_DONTWAIT);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
    } else if (n == 0) {
      return false;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(fd_, POLLIN, deadline)) return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool FastCgiConnection::ReadRecord(Record& record, Steady::time_point deadline) {
  if (!Fill(fastcgi::kHeaderSize, deadline)) return false;
  record.header = fastcgi::DecodeHeader(input_.get() + start_);
  if (record.header.version != fastcgi::kVersion) return false;
  const size_t length = record.header.content_length, whole = fastcgi::kHeaderSize + length + record.header.padding_length;
  if (!Fill(whole, deadline)) return false;
  record.content = std::string_view(input_.get() + start_ + fastcgi::kHeaderSize, length);
  start_ += whole;
  if (start_ == end_) start_ = end_ = 0;
  return true;
}

bool FastCgiConnection::SendAll(std::string_view bytes, Steady::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd_, POLLOUT, deadline)) return false;
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool FastCgiConnection::AnswerManagement(const Record& record, Steady::time_point deadline) {
  std::string answer;
  if (record.header.type == fastcgi::kGetValues) {
    // Each known name is answered once, however often it is asked for.
    bool asked[std::size(kValues)] = {};
    const bool sound = fastcgi::ForEachPair(record.content, [&](std::string_view name, std::string_view) {
      for (size_t i = 0; i < std::size(kValues); ++i) {
        if (name == kValues[i].name) asked[i] = true;
      }
      return true;
    });
    if (!sound) return true;  // dropped
    std::string pairs;
    for (size_t i = 0; i < std::size(kValues); ++i) {
      if (asked[i]) fastcgi::AppendPair(pairs, kValues[i].name, kValues[i].value);
    }
    fastcgi::AppendRecord(answer, fastcgi::kGetValuesResult, 0, pairs);
  } else {
    const char body[8] = {static_cast<char>(record.header.type), 0, 0, 0, 0, 0, 0, 0};
    fastcgi::AppendRecord(answer, fastcgi::kUnknownType, 0, std::string_view(body, 8));
  }
  return SendAll(answer, deadline);
}

bool FastCgiConnection::IndexParams() {
  variables_.clear();
  index_.clear();
  return fastcgi::ForEachPair(params_, [&](std::string_view name, std::string_view value) {
    if (index_.size() == kMaxParams) return false;
    const size_t name_at = variables_.size();
    variables_.append(name).push_back('\0');
    const size_t value_at = variables_.size();
    variables_.append(value).push_back('\0');
    index_.push_back({name_at, name.size(), value_at});
    return true;
  });
}

// Holds bytes of the answer up to kHeldAnswerBytes; past that, sends what
// is held and what comes after it. Once the peer stopped taking the answer,
// or the answer was cut, the rest is dropped.
void FastCgiConnection::Collect(std::string_view bytes) {
  if (answer_.cut || answer_.lost) return;
  if (response_.size() + bytes.size() > kHeldAnswerBytes) {
    const bool held_sent = Stream(response_);
    response_.clear();
    if (!held_sent || (bytes.size() > kHeldAnswerBytes && !Stream(bytes))) {
      answer_.lost = true;
      return;
    }
    if (bytes.size() > kHeldAnswerBytes) return;
  }
  response_.append(bytes);
  NoteHeld();
}

// Drops what is held; once bytes were sent, the answer ends where it stands.
void FastCgiConnection::TakeBack() {
  response_.clear();
  if (answer_.sent > 0) answer_.cut = true;
}

bool FastCgiConnection::Stream(std::string_view content) {
  while (!content.empty()) {
    const size_t n = std::min(content.size(), fastcgi::kMaxContent);
    records_.clear();
    fastcgi::AppendRecord(records_, fastcgi::kStdout, answer_.request_id, content.substr(0, n));
    NoteHeld();
    if (!SendInTime(records_)) return false;
    answer_.sent += n;
    content.remove_prefix(n);
  }
  return true;
}

// Sends bytes of the answer within what is left of its deadline: a peer
// that reads slowly is let go once it has made the answer wait that long in
// all, however the answer is cut.
bool FastCgiConnection::SendInTime(std::string_view bytes) {
  const auto start = Steady::now();
  const bool sent = SendAll(bytes, start + answer_.time_left);
  answer_.time_left -= Steady::now() - start;
  return sent;
}

bool FastCgiConnection::Answer(RequestInProgress& request, uint16_t request_id) {
  response_.clear();
  log_.clear();
  answer_ = {request_id, 0, false, false, limits_.deadline};
  const int status = request.Answer();
  bool sent = !answer_.lost;
  if (sent) {
    if (answer_.cut) {
      log_ += std::string(program_invocation_short_name) + ": the answer was cut short after its first " +
              std::to_string(answer_.sent) + " bytes, which had been sent\n";
    }
    records_.clear();
    fastcgi::AppendStream(records_, fastcgi::kStderr, request_id, log_);
    fastcgi::AppendStream(records_, fastcgi::kStdout, request_id, response_);
    fastcgi::AppendRecord(records_, fastcgi::kStdout, request_id, {});
    if (!log_.empty()) fastcgi::AppendRecord(records_, fastcgi::kStderr, request_id, {});
    fastcgi::AppendEndRequest(records_, request_id, static_cast<uint32_t>(status), fastcgi::kRequestComplete);
    NoteHeld();
    sent = SendInTime(records_);
  }
  Shrink(response_);
  Shrink(records_);
  Shrink(body_);
  Shrink(params_);
  Shrink(variables_);
  return sent;
}

bool FastCgiConnection::ServeNextRequest(RequestHandler& handler) {
  const auto start = Steady::now();
  auto deadline = start + limits_.deadline;
  params_.clear();
  body_.clear();
  uint16_t active = 0;
  bool keep = false, params_ended = false;
  size_t max_body = 0;
  // The request, made once its variables have come, with its exchange.
  std::optional<Exchange> exchange;
  std::optional<RequestInProgress> request;
  Record record;
  for (;;) {
    if (!ReadRecord(record, deadline)) return false;
    const auto& h = record.header;
    if (h.request_id == 0) {
      if (!AnswerManagement(record, deadline)) return false;
      continue;
    }
    if (h.type == fastcgi::kBeginRequest) {
      if (record.content.size() != 8) return false;
      if (h.request_id == active) return false;
      if (active != 0) {
        std::string refusal;
        fastcgi::AppendEndRequest(refusal, h.request_id, 0, fastcgi::kCantMpxConn);
        if (!SendAll(refusal, deadline)) return false;
        continue;
      }
      const uint16_t role = static_cast<uint16_t>(static_cast<uint8_t>(record.content[0]) << 8 |
                                                  static_cast<uint8_t>(record.content[1]));
      const bool keep_this = (static_cast<uint8_t>(record.content[2]) & fastcgi::kKeepConn) != 0;
      if (role != fastcgi::kResponder) {
        std::string refusal;
        fastcgi::AppendEndRequest(refusal, h.request_id, 0, fastcgi::kUnknownRole);
        return SendAll(refusal, deadline) && keep_this;
      }
      active = h.request_id;
      keep = keep_this;
      continue;
    }
    // Records of a request not in progress are of no concern here.
    if (h.request_id != active) continue;
    switch (h.type) {
      case fastcgi::kAbortRequest: {
        std::string end;
        fastcgi::AppendEndRequest(end, active, 0, fastcgi::kRequestComplete);
        return SendAll(end, deadline) && keep;
      }
      case fastcgi::kParams:
        if (params_ended) return false;
        if (record.content.empty()) {
          if (!IndexParams()) return false;
          params_ended = true;
          request.emplace(exchange.emplace(*this), handler);
          // Past the bound the body is read and dropped; nothing of it is
          // kept when the handler could not take the request up, since the
          // request then fails.
          max_body = static_cast<size_t>(std::max<int32_t>(0, request->terms().max_body_bytes));
          // The request's own deadline, once taken up, bounds the rest of it
          // and what follows on the connection.
          if (!limits_.fixed) {
            const std::chrono::milliseconds taken = request->terms().deadline;
            limits_.deadline = taken > std::chrono::milliseconds::zero() ? taken : handler.FastCgiDeadline();
            deadline = start + limits_.deadline;
          }
        } else {
          if (record.content.size() > kMaxParamsBytes - params_.size()) return false;
          params_.append(record.content);
        }
        break;
      case fastcgi::kStdin:
        if (!params_ended) return false;
        if (record.content.empty()) {
          const bool sent = Answer(*request, active);
          linger_ = sent && !keep;
          return sent && keep;
        }
        body_.append(record.content.substr(0, max_body - std::min(max_body, body_.size())));
        break;
      default:
        return false;
    }
  }
}

}  // namespace calendar
