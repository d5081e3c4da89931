// Throwing the admin tool's failures: each with its cause, which decides the
// exit status, and its number (base/failure.h).
#pragma once

#include <string>

#include "base/failure.h"

namespace calendar {

// The command line is wrong.
[[noreturn]] inline void ThrowUsage(std::string description) {
  throw Failure(Failure::Cause::kUsage, std::move(description), kFailureUsage);
}

// The input was read but is not what the command takes (a damaged or foreign
// file, a line that is not an entry).
[[noreturn]] inline void ThrowBadInput(std::string description) {
  throw Failure(Failure::Cause::kBadInput, std::move(description), kFailureBadInput);
}

// The input cannot be opened or read at all.
[[noreturn]] inline void ThrowNoInput(std::string description) {
  throw Failure(Failure::Cause::kNoInput, std::move(description), kFailureNoInput);
}

// An output file cannot be created or written in full.
[[noreturn]] inline void ThrowCannotCreate(std::string description) {
  throw Failure(Failure::Cause::kCannotCreate, std::move(description), kFailureCannotCreate);
}

}  // namespace calendar
