// The FastCGI request path in process: the input is every byte a web server
// sends on one connection (records of one or more requests, well formed or
// not, management records among them), answered by the record layer and the
// board with its SQLite store.
// The store is "calendar.mdb" beside the fuzzer's executable: run a copy of
// the fuzzer in a scratch directory (tests/reliability/run.sh does).
//
// Whatever the bytes, the process must go on, and every request it ends must
// carry one well-formed response on its output stream and its log line, if
// any, on its error stream, as response_check.h checks.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <thread>

#include "board/board.h"
#include "base/clock.h"
#include "gateway/fastcgi_connection.h"
#include "response_check.h"
#include "site_settings.h"

using namespace calendar;

namespace {

struct Answer {
  std::string out, err;
  bool out_ended = false;
};

// Checks each answer in the records the responder sent as its request ends;
// aborts on a record no FastCGI responder may send.
void CheckAnswers(std::string_view bytes) {
  std::map<uint16_t, Answer> answers;
  while (!bytes.empty()) {
    if (bytes.size() < 8 || bytes[0] != 1) std::abort();
    const uint8_t type = static_cast<uint8_t>(bytes[1]);
    const uint16_t id = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2]) << 8 | static_cast<uint8_t>(bytes[3]));
    const size_t length = static_cast<size_t>(static_cast<uint8_t>(bytes[4]) << 8 | static_cast<uint8_t>(bytes[5]));
    const size_t padding = static_cast<uint8_t>(bytes[6]);
    if (bytes.size() < 8 + length + padding) std::abort();
    std::string_view content = bytes.substr(8, length);
    if (type == 6) {
      answers[id].out.append(content);
      if (length == 0) answers[id].out_ended = true;
    }
    if (type == 7) answers[id].err.append(content);
    if (type == 3) {
      if (length != 8) std::abort();
      // A request refused by the protocol (a second one on the connection,
      // a role not played) or aborted ends without a page.
      const Answer& answer = answers[id];
      if (content[4] == 0 && answer.out_ended) {
        CheckResponse(answer.out, answer.err, static_cast<uint8_t>(content[3]));
      }
      answers.erase(id);
    }
    bytes.remove_prefix(8 + length + padding);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SystemClock clock;
  static Board board(clock);
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
  const int client = ends[0];

  // The client sends from one thread and reads from another, as a web server
  // would, so that neither side can block the other.
  std::thread sender([client, data, size] {
    size_t done = 0;
    while (done < size) {
      ssize_t n = send(client, data + done, size - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    shutdown(client, SHUT_WR);
  });
  std::string received;
  std::thread reader([client, &received] {
    char buffer[65536];
    ssize_t n;
    while ((n = read(client, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<size_t>(n));
  });
  {
    FastCgiConnection connection(ends[1], FastCgiLimits{std::chrono::seconds(5)});
    while (connection.ServeNextRequest(board)) {
    }
  }
  sender.join();
  reader.join();
  close(client);

  CheckAnswers(received);
  return 0;
}
