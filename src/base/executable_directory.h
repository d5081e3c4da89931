// Where the running program lives: the board keeps its settings and its
// store beside its executable.
#pragma once

#include <string>

namespace calendar {

// Directory holding the running executable, without a trailing slash.
// Throws an internal Failure when it cannot be found.
std::string ExecutableDirectory();

}  // namespace calendar
