/* A tiny libfcgi responder that the FastCGI client's tests talk to. Per
 * request it answers a plain-text page holding its running request count,
 * every parameter as NAME=value lines and, after a "stdin:" line, the body
 * it read; it writes the body's length to the error stream and ends with
 * the application status given in the ECHO_STATUS parameter. SIGTERM ends
 * it with status 0 after the request in progress. */
#include <fcgiapp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static volatile sig_atomic_t stop_requested;

static void RequestStop(int signal_number) {
  (void)signal_number;
  stop_requested = 1;
  FCGX_ShutdownPending();
}

int main(void) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = RequestStop;
  sigaction(SIGTERM, &action, NULL); /* no SA_RESTART: a blocked accept returns */

  if (FCGX_Init() != 0) return 2;
  FCGX_Request request;
  if (FCGX_InitRequest(&request, 0, 0) != 0) return 2;
  unsigned long count = 0;
  while (!stop_requested && FCGX_Accept_r(&request) >= 0) {
    ++count;
    FCGX_FPrintF(request.out, "Content-Type: text/plain\r\n\r\nrequest %lu\n", count);
    for (char** p = request.envp; *p; ++p) FCGX_FPrintF(request.out, "%s\n", *p);
    FCGX_PutS("stdin:", request.out);
    char buffer[4096];
    long total = 0;
    int n;
    while ((n = FCGX_GetStr(buffer, sizeof buffer, request.in)) > 0) {
      FCGX_PutStr(buffer, n, request.out);
      total += n;
    }
    FCGX_FPrintF(request.err, "read %ld bytes\n", total);
    const char* status = FCGX_GetParam("ECHO_STATUS", request.envp);
    FCGX_SetExitStatus(status ? atoi(status) : 0, request.out);
    FCGX_Finish_r(&request);
  }
  return 0;
}
