// The process entry: one program, two modes.
#pragma once

#include "gateway/request_path.h"

// Serves requests with handler. Started by a web server as CGI, handles the
// one request of the process (ServeCgiRequest); started by a FastCGI process
// manager (standard input a listening socket, as libfcgi's FCGX_IsCGI
// tells), answers requests until told to stop (ServeFastCgi). Returns the
// process exit status.
int ServeRequests(RequestHandler& handler);
