// The one exception type of the program. Failures are thrown where they are
// found and caught once, by HandleRequest, which shows the error page.
#pragma once

#include <stdexcept>
#include <string>

class Failure : public std::runtime_error {
 public:
  // What went wrong, which decides the response status: the request was
  // malformed (400), not allowed from where it came (403), sent with a method
  // its route does not take (405) or too large (413); the store has no room
  // for a save (507); or the program or its store failed (500).
  enum class Cause { kMalformedRequest, kForbidden, kMethodNotAllowed, kTooLarge, kInsufficientStorage, kInternal };

  // description is shown to whoever made the request; detail, when given,
  // goes only where the site owner reads (the web server's log, the admin
  // tool's terminal): the words of a system below, such as a database
  // server's, which may name hosts, users or databases.
  Failure(Cause cause, std::string description, long number, std::string detail = {})
      : std::runtime_error(std::move(description)), cause_(cause), number_(number), detail_(std::move(detail)) {}

  Cause cause() const { return cause_; }
  long number() const { return number_; }
  const std::string& detail() const { return detail_; }

 private:
  Cause cause_;
  long number_;
  std::string detail_;
};

// Failure numbers of the gateway's own checks.
constexpr long kFailureBadArgument = 5;  // a request the route does not take
constexpr long kFailureBadEscape = 13;   // a percent escape is not hexadecimal
constexpr long kFailureOverflow = 6;     // a count or number passed its limit
constexpr long kFailureShortInput = 62;  // input ended before its announced length
constexpr long kFailureRefused = 70;     // a request the board refuses to act on

[[noreturn]] inline void ThrowMalformedRequest(std::string description, long number) {
  throw Failure(Failure::Cause::kMalformedRequest, std::move(description), number);
}

[[noreturn]] inline void ThrowInternal(std::string description, long number) {
  throw Failure(Failure::Cause::kInternal, std::move(description), number);
}

// The text after "Status: " for a failure of cause.
inline const char* StatusOfFailure(Failure::Cause cause) {
  switch (cause) {
    case Failure::Cause::kMalformedRequest: return "400 Bad Request";
    case Failure::Cause::kForbidden: return "403 Forbidden";
    case Failure::Cause::kMethodNotAllowed: return "405 Method Not Allowed";
    case Failure::Cause::kTooLarge: return "413 Content Too Large";
    case Failure::Cause::kInsufficientStorage: return "507 Insufficient Storage";
    case Failure::Cause::kInternal: break;
  }
  return "500 Internal Server Error";
}
