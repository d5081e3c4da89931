#include "gateway/entry.h"

#include <fcgiapp.h>

#include <csignal>

#include "gateway/cgi_driver.h"
#include "gateway/fastcgi_driver.h"

int ServeRequests(RequestHandler& handler) {
  // Asking libfcgi sets its own SIGPIPE and SIGUSR1 handlers; a CGI process
  // keeps the dispositions it was started with.
  struct sigaction pipe_action, usr1_action;
  sigaction(SIGPIPE, nullptr, &pipe_action);
  sigaction(SIGUSR1, nullptr, &usr1_action);
  if (!FCGX_IsCGI()) return ServeFastCgi(handler);
  sigaction(SIGPIPE, &pipe_action, nullptr);
  sigaction(SIGUSR1, &usr1_action, nullptr);
  return ServeCgiRequest(handler);
}
