#include "gateway/entry.h"

#include "gateway/cgi_driver.h"

int ServeRequests(RequestHandler& handler) { return ServeCgiRequest(handler); }
