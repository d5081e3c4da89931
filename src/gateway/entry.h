// The process entry of a CGI program and what it asks of the application.
#pragma once

// Handles one request: captures it, reads a posted body, splits the form
// data, and calls RouteRequest. A Failure (or any other exception) from any
// of these ends the request with the internal-error page, with the status of
// its cause, and one line on standard error for the web server's log. Returns
// the process exit status: 0 for a page, 1 for the error page.
int RunRequest();

// Supplied by the application: writes the whole response for the captured
// request through the response writer.
void RouteRequest();
