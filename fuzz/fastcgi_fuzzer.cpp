// The FastCGI request path in process: the input is every byte a web server
// sends on one connection (records of one or more requests, well formed or
// not), answered by the FastCGI driver and the board with its SQLite store.
// The store is "calendar.mdb" beside the fuzzer's executable: run a copy of
// the fuzzer in a scratch directory (tests/reliability/run.sh does).
//
// Whatever the bytes, the process must go on, and every request it ends must
// carry one well-formed response on its output stream and its log line, if
// any, on its error stream, as response_check.h checks.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <thread>

#include "board/board.h"
#include "gateway/clock.h"
#include "gateway/fastcgi_driver.h"
#include "response_check.h"

namespace {

// The listening socket the driver accepts from, in the abstract namespace so
// that nothing is left on disk.
int Listener(sockaddr_un& address) {
  static int fd = -1;
  address = {};
  address.sun_family = AF_UNIX;
  const std::string name = "calendar-fuzz-" + std::to_string(getpid());
  name.copy(address.sun_path + 1, name.size());
  if (fd < 0) {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
      std::abort();
    }
  }
  return fd;
}

struct Answer {
  std::string out, err;
  int exit_status = -1;
};

// The answers in the records the driver sent, by request id; aborts on a
// record no FastCGI responder may send.
std::map<uint16_t, Answer> AnswersIn(std::string_view bytes) {
  std::map<uint16_t, Answer> answers;
  while (!bytes.empty()) {
    if (bytes.size() < 8 || bytes[0] != 1) std::abort();
    const uint8_t type = static_cast<uint8_t>(bytes[1]);
    const uint16_t id = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2]) << 8 | static_cast<uint8_t>(bytes[3]));
    const size_t length = static_cast<size_t>(static_cast<uint8_t>(bytes[4]) << 8 | static_cast<uint8_t>(bytes[5]));
    const size_t padding = static_cast<uint8_t>(bytes[6]);
    if (bytes.size() < 8 + length + padding) std::abort();
    std::string_view content = bytes.substr(8, length);
    if (type == 6) answers[id].out.append(content);
    if (type == 7) answers[id].err.append(content);
    if (type == 3) {
      if (length != 8) std::abort();
      // A request refused by the protocol (a second one on the connection,
      // a role not played) ends without a page.
      if (content[4] == 0) answers[id].exit_status = static_cast<uint8_t>(content[3]);
    }
    bytes.remove_prefix(8 + length + padding);
  }
  return answers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SystemClock clock;
  static Board board(clock);
  sockaddr_un address;
  const int listener = Listener(address);
  const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client < 0 || connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();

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
  ServeWaitingFastCgiRequests(listener, board);
  sender.join();
  reader.join();
  close(client);

  for (const auto& [id, answer] : AnswersIn(received)) {
    if (answer.exit_status >= 0) CheckResponse(answer.out, answer.err, answer.exit_status);
  }
  return 0;
}
