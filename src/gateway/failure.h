// The one exception type of the program. Failures are thrown where they are
// found and caught once, by RunRequest, which shows the internal-error page.
#pragma once

#include <stdexcept>
#include <string>

class Failure : public std::runtime_error {
 public:
  // Whether the request itself was malformed (answered with status 400)
  // rather than the program or its store failing (status 500).
  enum class Cause { kMalformedRequest, kInternal };

  Failure(Cause cause, std::string description, long number)
      : std::runtime_error(std::move(description)), cause_(cause), number_(number) {}

  Cause cause() const { return cause_; }
  long number() const { return number_; }

 private:
  Cause cause_;
  long number_;
};

// Failure numbers of the gateway's own checks.
constexpr long kFailureBadEscape = 13;  // a percent escape is not hexadecimal
constexpr long kFailureOverflow = 6;    // a count or number passed its limit

[[noreturn]] inline void ThrowMalformedRequest(std::string description, long number) {
  throw Failure(Failure::Cause::kMalformedRequest, std::move(description), number);
}

[[noreturn]] inline void ThrowInternal(std::string description, long number) {
  throw Failure(Failure::Cause::kInternal, std::move(description), number);
}
