#include "gateway/fastcgi_driver.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcgiapp.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gateway/fastcgi_params_guard.h"
#include "gateway/platform.h"

namespace {

// A response buffer that grew past this is given back after its request, so
// that one large page does not hold memory for the life of the process.
constexpr size_t kKeptResponseCapacity = 1 << 20;

// libfcgi's listening socket: none, so that its accept fails at once.
constexpr int kNoListener = -1;

volatile std::sig_atomic_t stop_requested = 0;

extern "C" void RequestStop(int) { stop_requested = 1; }

// One request accepted by libfcgi. The response is collected in response
// (kept by the caller so that its memory is reused) and sent by Send.
class FastCgiExchange : public Exchange {
 public:
  FastCgiExchange(FCGX_Request& request, std::string& response) : request_(request), response_(response) {
    response_.clear();
  }

  const char* Variable(const char* name) override { return FCGX_GetParam(name, request_.envp); }

  size_t Read(char* buffer, size_t max) override {
    int n = FCGX_GetStr(buffer, static_cast<int>(std::min<size_t>(max, INT_MAX)), request_.in);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }

  void Write(std::string_view bytes) override { response_.append(bytes); }
  void Restart() override { response_.clear(); }
  void CutHere() override {}

  void Log(std::string_view line) override {
    FCGX_PutStr(line.data(), static_cast<int>(std::min<size_t>(line.size(), INT_MAX)), request_.err);
  }

  // Sends the collected response and exit_status, as a CGI process would
  // have exited, in the request's end record.
  void Send(int exit_status) {
    FCGX_PutStr(response_.data(), static_cast<int>(std::min<size_t>(response_.size(), INT_MAX)), request_.out);
    FCGX_SetExitStatus(exit_status, request_.out);
  }

 private:
  FCGX_Request& request_;
  std::string& response_;
};

// Answers the request libfcgi has just accepted and ends it.
void Answer(FCGX_Request& request, RequestHandler& handler, std::string& response) {
  {
    FastCgiExchange exchange(request, response);
    exchange.Send(HandleRequest(exchange, handler));
  }
  FCGX_Finish_r(&request);
  response.clear();
  if (response.capacity() > kKeptResponseCapacity) std::string().swap(response);
}

// Whether a peer may send requests: over TCP, only the addresses listed in
// FCGI_WEB_SERVER_ADDRS (comma-separated) when it is set, as libfcgi checks.
bool FromWebServer(const sockaddr_storage& peer) {
  static const char* allowed = std::getenv("FCGI_WEB_SERVER_ADDRS");
  if (!allowed || peer.ss_family != AF_INET) return true;
  char address[INET_ADDRSTRLEN];
  if (!inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, address, sizeof address)) return false;
  std::string_view list = allowed;
  while (!list.empty()) {
    size_t comma = list.find(',');
    if (list.substr(0, comma) == address) return true;
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return false;
}

enum class Next { kRequest, kNothingWaiting, kListenerFailed };

// Takes the next request: on the connection the web server kept open, else
// on a new connection from listen_fd (non-blocking). A connection whose
// parameters are unsafe for libfcgi is closed unread; one libfcgi finds
// malformed is closed by it. libfcgi itself never accepts (its listening
// socket is none), so that no connection reaches it unchecked.
Next TakeRequest(FCGX_Request& request, int listen_fd) {
  for (;;) {
    if (request.ipcFd < 0) {
      sockaddr_storage peer = {};
      socklen_t size = sizeof peer;
      int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
          return Next::kNothingWaiting;
        }
        return Next::kListenerFailed;
      }
      if (!FromWebServer(peer)) {
        close(fd);
        continue;
      }
      request.ipcFd = fd;
    }
    if (!ParamsAreSafeToRead(request.ipcFd)) {
      close(request.ipcFd);
      request.ipcFd = -1;
      continue;
    }
    // FCGX_Accept_r first ends the previous request, closing its connection
    // unless kept: marked kept, the connection handed over stays open. The
    // request's own FCGI_BEGIN_REQUEST then says whether it is kept after.
    request.keepConnection = 1;
    if (FCGX_Accept_r(&request) >= 0) return Next::kRequest;
  }
}

bool MakeNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void LogStartFailure(const char* what) {
  std::string line = std::string(program_invocation_short_name) + ": FastCGI: " + what + ": " + std::strerror(errno) + "\n";
  WriteAll(2, line);
}

}  // namespace

int ServeFastCgi(RequestHandler& handler) {
  const int listen_fd = 0;
  FCGX_Request request;
  if (FCGX_Init() != 0 || FCGX_InitRequest(&request, kNoListener, 0) != 0) {
    LogStartFailure("cannot start libfcgi");
    return 1;
  }
  // The socket is shared with the other processes of the same manager: a
  // connection one of them took leaves the others' accept with EAGAIN
  // rather than blocked, where a stop signal could not reach them.
  if (!MakeNonBlocking(listen_fd)) {
    LogStartFailure("cannot use the listening socket");
    return 1;
  }

  // The stop signals stay blocked except while waiting for a request, so
  // that no read or write of a request in progress is interrupted; a signal
  // that came during a request is taken at the next wait.
  struct sigaction action = {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // A client that went away ends only its request: the write fails instead.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t stop_signals, waiting_mask;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigprocmask(SIG_BLOCK, &stop_signals, &waiting_mask);
  sigdelset(&waiting_mask, SIGTERM);
  sigdelset(&waiting_mask, SIGINT);

  std::string response;
  while (!stop_requested) {
    // A connection the web server keeps open brings the next request;
    // otherwise the next request comes on a new connection.
    pollfd ready = {request.ipcFd >= 0 ? request.ipcFd : listen_fd, POLLIN, 0};
    if (ppoll(&ready, 1, nullptr, &waiting_mask) < 0) {
      if (errno == EINTR) continue;
      LogStartFailure("cannot wait for requests");
      return 1;
    }
    switch (TakeRequest(request, listen_fd)) {
      case Next::kRequest: Answer(request, handler, response); break;
      case Next::kNothingWaiting: break;
      case Next::kListenerFailed: LogStartFailure("cannot accept a request"); return 1;
    }
  }
  // A connection the web server keeps is closed at once: libfcgi's own close
  // would wait for the server to close it first.
  if (request.ipcFd >= 0) close(request.ipcFd);
  return 0;
}

int ServeWaitingFastCgiRequests(int listen_fd, RequestHandler& handler) {
  FCGX_Request request;
  if (FCGX_Init() != 0 || FCGX_InitRequest(&request, kNoListener, 0) != 0 || !MakeNonBlocking(listen_fd)) return 0;
  std::string response;
  int answered = 0;
  while (TakeRequest(request, listen_fd) == Next::kRequest) {
    Answer(request, handler, response);
    ++answered;
  }
  FCGX_Free(&request, 1);
  return answered;
}
