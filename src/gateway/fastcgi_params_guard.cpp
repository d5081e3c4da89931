#include "gateway/fastcgi_params_guard.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kVersion = 1;
constexpr uint8_t kBeginRequest = 1;
constexpr size_t kBeginLength = 8;
constexpr uint8_t kParams = 4;
constexpr size_t kHeaderSize = 8;
// How long a request's parameters may take to arrive.
constexpr auto kParamsWait = std::chrono::seconds(5);

uint8_t Byte(std::string_view bytes, size_t i) { return static_cast<uint8_t>(bytes[i]); }

// Reads a pair length at stream[i] (one byte, or four with the top bit set);
// false when it has not arrived whole.
bool ReadLength(std::string_view stream, size_t& i, uint64_t& length) {
  if (i >= stream.size()) return false;
  if (Byte(stream, i) < 0x80) {
    length = Byte(stream, i++);
    return true;
  }
  if (stream.size() - i < 4) return false;
  length = (uint64_t{Byte(stream, i)} & 0x7f) << 24 | uint64_t{Byte(stream, i + 1)} << 16 |
           uint64_t{Byte(stream, i + 2)} << 8 | Byte(stream, i + 3);
  i += 4;
  return true;
}

// Whether every name-value pair in stream claims at most kMaxParamBytes and,
// when the stream is whole, no more than it holds.
bool PairsFit(std::string_view stream, bool whole) {
  size_t i = 0;
  while (i < stream.size()) {
    uint64_t name = 0, value = 0;
    if (!ReadLength(stream, i, name) || !ReadLength(stream, i, value)) return !whole;
    if (name + value > kMaxParamBytes) return false;
    if (name + value > stream.size() - i) return !whole;
    i += static_cast<size_t>(name + value);
  }
  return true;
}

}  // namespace

ParamsCheck CheckParams(std::string_view bytes) {
  // libfcgi reads anything but the plain sequence of a web server (an
  // unpadded begin record, the parameters of that request, an unpadded end
  // of them) in ways of its own, so nothing else is let through: no
  // management record, no record of another request, in all that is in view.
  std::string stream;
  bool begun = false, ended = false;
  uint16_t id = 0;
  size_t pos = 0;
  while (bytes.size() - pos >= kHeaderSize) {
    const uint8_t version = Byte(bytes, pos);
    const uint8_t type = Byte(bytes, pos + 1);
    const uint16_t request_id = static_cast<uint16_t>(Byte(bytes, pos + 2) << 8 | Byte(bytes, pos + 3));
    const size_t length = static_cast<size_t>(Byte(bytes, pos + 4) << 8 | Byte(bytes, pos + 5));
    const size_t padding = Byte(bytes, pos + 6);
    const size_t arrived = std::min(length, bytes.size() - pos - kHeaderSize);
    if (version != kVersion || request_id == 0) return ParamsCheck::kMalformed;
    if (!begun) {
      if (type != kBeginRequest || length != kBeginLength || padding != 0) return ParamsCheck::kMalformed;
      begun = true;
      id = request_id;
    } else if (!ended) {
      if (type != kParams || request_id != id || (length == 0 && padding != 0)) return ParamsCheck::kMalformed;
      ended = length == 0;
      stream.append(bytes.substr(pos + kHeaderSize, arrived));
    }
    if (arrived < length || bytes.size() - pos - kHeaderSize - length < padding) break;
    pos += kHeaderSize + length + padding;
  }
  if (!PairsFit(stream, ended)) return ParamsCheck::kMalformed;
  return ended ? ParamsCheck::kSound : ParamsCheck::kIncomplete;
}

bool ParamsAreSafeToRead(int fd) {
  // Per process: the look-ahead window, reused by every request.
  static std::vector<char> window(kMaxParamBytes + 64 * 1024);
  const auto deadline = std::chrono::steady_clock::now() + kParamsWait;
  for (;;) {
    ssize_t n = recv(fd, window.data(), window.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return true;  // the peer sent nothing more: libfcgi reads the end
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;  // nor can libfcgi read
    if (n > 0) {
      switch (CheckParams(std::string_view(window.data(), static_cast<size_t>(n)))) {
        case ParamsCheck::kSound: return true;
        case ParamsCheck::kMalformed: return false;
        case ParamsCheck::kIncomplete: break;
      }
      if (static_cast<size_t>(n) == window.size()) return false;
    }
    // Waits for more input, or for the peer to stop sending: then whatever
    // pair libfcgi reads ends at the end of the input, within its bounds.
    pollfd wait = {fd, static_cast<short>(n > 0 ? POLLRDHUP : POLLIN | POLLRDHUP), 0};
    int ready = poll(&wait, 1, 10);
    if (ready > 0 && (wait.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
      n = recv(fd, window.data(), window.size(), MSG_PEEK | MSG_DONTWAIT);
      return n <= 0 || CheckParams(std::string_view(window.data(), static_cast<size_t>(n))) != ParamsCheck::kMalformed;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
}
