// The operating-system services the gateway needs, on POSIX.
#pragma once

#include <cstddef>
#include <string_view>

namespace calendar {

// Reads up to max bytes from fd, retrying on interruption. Returns the count
// read; 0 at end of input or on a read error.
size_t ReadSome(int fd, char* buffer, size_t max);

// Writes all of bytes to fd, retrying on interruption and short writes. The
// outcome is not reported: a response that cannot be sent has nowhere to go.
void WriteAll(int fd, std::string_view bytes);

// Moves fd to its start; fails silently where it cannot seek (a pipe).
void RewindOutput(int fd);

// Cuts fd at its current position; fails silently where it cannot (a pipe).
void TruncateOutputHere(int fd);

}  // namespace calendar
