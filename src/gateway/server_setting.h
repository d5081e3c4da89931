// Settings the web server's configuration hands the program (Apache SetEnv,
// lighttpd setenv.add-environment, nginx fastcgi_param), as opposed to what a
// request carries.
#pragma once

#include <optional>
#include <string>

#include "gateway/request.h"

namespace calendar {

// The value of the server-set variable name among request's variables, as
// bytes; nullopt when unset. Only for names a request cannot set: never an
// HTTP_ one, which request headers fill.
std::optional<std::string> ServerSetting(const RequestContext& request, const char* name);

}  // namespace calendar
