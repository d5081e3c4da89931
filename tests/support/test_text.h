// Helpers shared by the unit tests.
#pragma once

#include <string>

#include "base/failure.h"
#include "base/text.h"

using namespace calendar;

// Text of UTF-8 source literals, so expectations read like the page.
inline Text T(std::string_view utf8) { return FromUtf8(utf8); }

// Runs f and returns the Failure it throws; fails the test when none is thrown.
template <typename F>
Failure CaughtFailure(F f) {
  try {
    f();
  } catch (const Failure& failure) {
    return failure;
  }
  ADD_FAILURE() << "no Failure was thrown";
  return Failure(Failure::Cause::kInternal, "none", 0);
}
