// The response status of a failure: how the gateway answers each cause.
#pragma once

#include "base/failure.h"

namespace calendar {

// The text after "Status: " for a failure of cause. Causes no request can
// have (the admin tool's) are internal errors here.
inline const char* StatusOfFailure(Failure::Cause cause) {
  switch (cause) {
    case Failure::Cause::kMalformedRequest:
    case Failure::Cause::kUnstorable: return "400 Bad Request";
    case Failure::Cause::kForbidden: return "403 Forbidden";
    case Failure::Cause::kMethodNotAllowed: return "405 Method Not Allowed";
    case Failure::Cause::kTooLarge: return "413 Content Too Large";
    case Failure::Cause::kNoRoom: return "507 Insufficient Storage";
    case Failure::Cause::kUsage:
    case Failure::Cause::kBadInput:
    case Failure::Cause::kNoInput:
    case Failure::Cause::kCannotCreate:
    case Failure::Cause::kSystem:
    case Failure::Cause::kInternal: break;
  }
  return "500 Internal Server Error";
}

}  // namespace calendar
