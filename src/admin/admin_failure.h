// Failure numbers of the admin tool's input checks. They follow the BSD
// sysexits values, so a command may exit with them.
#pragma once

// The input was read but is not what the command takes (a damaged or foreign
// file, a line that is not an entry).
constexpr long kFailureBadInput = 65;
// The input cannot be opened or read at all.
constexpr long kFailureNoInput = 66;
