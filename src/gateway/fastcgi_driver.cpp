#include "gateway/fastcgi_driver.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "gateway/fastcgi_connection.h"
#include "gateway/fastcgi_peer.h"
#include "gateway/platform.h"

namespace calendar {

namespace {

volatile std::sig_atomic_t stop_requested = 0;

extern "C" void RequestStop(int) { stop_requested = 1; }

bool MakeNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void LogLine(const std::string& what) { WriteAll(2, std::string(program_invocation_short_name) + ": FastCGI: " + what + "\n"); }

void LogStartFailure(const char* what) { LogLine(std::string(what) + ": " + std::strerror(errno)); }

WebServerAddresses AllowedPeers() {
  const char* list = std::getenv("FCGI_WEB_SERVER_ADDRS");
  WebServerAddresses allowed(list ? std::optional<std::string_view>(list) : std::nullopt);
  for (const std::string& entry : allowed.invalid()) {
    LogLine("FCGI_WEB_SERVER_ADDRS: \"" + entry + "\" is no IPv4 or IPv6 address; it matches no peer");
  }
  return allowed;
}

enum class Wait { kReady, kTimedOut, kStop, kFailed };

// Waits, with the stop signals let through, until fd is readable.
Wait WaitReadable(int fd, const timespec* timeout, const sigset_t& waiting_mask) {
  pollfd ready = {fd, POLLIN, 0};
  const int n = ppoll(&ready, 1, timeout, &waiting_mask);
  if (stop_requested) return Wait::kStop;
  if (n > 0) return Wait::kReady;
  if (n == 0) return Wait::kTimedOut;
  return errno == EINTR ? Wait::kReady : Wait::kFailed;
}

timespec TimespecOf(std::chrono::milliseconds span) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  return {static_cast<time_t>(seconds.count()), static_cast<long>(std::chrono::nanoseconds(span - seconds).count())};
}

}  // namespace

int ServeFastCgi(RequestHandler& handler, std::optional<std::chrono::milliseconds> deadline) {
  const int listen_fd = 0;
  // The socket is shared with the other processes of the same manager: a
  // connection one of them took leaves the others' accept with EAGAIN
  // rather than blocked, where a stop signal could not reach them.
  if (!MakeNonBlocking(listen_fd)) {
    LogStartFailure("cannot use the listening socket");
    return 1;
  }
  const WebServerAddresses allowed = AllowedPeers();
  // Each request takes up its own deadline; one given here holds instead.
  FastCgiLimits limits = {deadline ? *deadline : handler.FastCgiDeadline(), deadline.has_value()};

  // The stop signals stay blocked except while waiting for a request, so
  // that no request in progress is cut short; every read and write of one
  // has its deadline, and a signal that came meanwhile is taken at the next
  // wait.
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

  while (!stop_requested) {
    switch (WaitReadable(listen_fd, nullptr, waiting_mask)) {
      case Wait::kStop: return 0;
      case Wait::kFailed: LogStartFailure("cannot wait for requests"); return 1;
      default: break;
    }
    sockaddr_storage peer = {};
    socklen_t size = sizeof peer;
    const int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
      LogStartFailure("cannot accept a request");
      return 1;
    }
    if (!allowed.Allows(peer)) {
      close(fd);
      continue;
    }
    FastCgiConnection connection(fd, limits);
    // A connection the web server keeps brings its next request within the
    // deadline, or is closed; a stop signal closes it at once. Records
    // already read are served at once, once a stop signal that came
    // meanwhile has been taken.
    static constexpr timespec kNoWait = {0, 0};
    while (connection.ServeNextRequest(handler)) {
      const timespec idle = TimespecOf(connection.limits().deadline);
      const Wait next = WaitReadable(connection.fd(), connection.HasUnreadInput() ? &kNoWait : &idle, waiting_mask);
      if (next == Wait::kTimedOut && connection.HasUnreadInput()) continue;
      if (next != Wait::kReady) {
        if (next == Wait::kStop) return 0;
        break;
      }
    }
    limits = connection.limits();
  }
  return 0;
}

}  // namespace calendar
