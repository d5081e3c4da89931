// The process entry.
#pragma once

#include "gateway/request_path.h"

// Serves the request of this process with handler (ServeCgiRequest) and
// returns the process exit status.
int ServeRequests(RequestHandler& handler);
