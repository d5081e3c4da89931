#include "gateway/entry.h"

#include <fcgiapp.h>

#include <csignal>
#include <iterator>

#include "gateway/cgi_driver.h"
#include "gateway/fastcgi_driver.h"

namespace {

// The signals whose handling libfcgi sets when it starts.
constexpr int kSignalsLibfcgiSets[] = {SIGPIPE, SIGUSR1, SIGTERM};

}  // namespace

int ServeRequests(RequestHandler& handler) {
  // A CGI process keeps the signal dispositions it was started with.
  struct sigaction started_with[std::size(kSignalsLibfcgiSets)];
  for (size_t i = 0; i < std::size(kSignalsLibfcgiSets); ++i) {
    sigaction(kSignalsLibfcgiSets[i], nullptr, &started_with[i]);
  }
  if (!FCGX_IsCGI()) return ServeFastCgi(handler);
  for (size_t i = 0; i < std::size(kSignalsLibfcgiSets); ++i) {
    sigaction(kSignalsLibfcgiSets[i], &started_with[i], nullptr);
  }
  return ServeCgiRequest(handler);
}
