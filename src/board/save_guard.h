// Checks a request routed to the save must pass before anything is stored.
#pragma once

#include "base/text.h"

namespace calendar {

// Throws a method-not-allowed Failure unless method is exactly "POST": a link
// or an image must never change an entry, and a server's login for saving
// asks only on POST.
void RequirePostForSave(TextView method);

// Throws a forbidden Failure when a browser says the request comes from
// another site: sec_fetch_site, when not empty, must be "same-origin" or
// "none"; without it, origin, when not empty, must name the host (and port)
// in host (ASCII case ignored), and "null" never does. A host without a port
// also matches as host:server_port, since some web servers pass the Host
// header without the port it was sent with. A request with neither header
// (not a browser, or an old one) passes.
void RequireSameOrigin(TextView sec_fetch_site, TextView origin, TextView host, TextView server_port);

// Throws a forbidden Failure when the site asks for a login to save
// (saves_need_login) and the web server passed none (remote_user empty): a
// server whose login rules were dropped or never applied stores nothing.
void RequireLoginForSave(bool saves_need_login, TextView remote_user);

}  // namespace calendar
