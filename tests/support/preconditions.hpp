// Preconditions a test needs from the machine. Where the set-up guarantees them (CI=true
// runs scripts/setup.sh on a fresh clone), a missing one is a fault of the run, not a
// reason to skip: ctest counts a skip as a pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace pendrake::test {

inline bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace pendrake::test

// Skips the test with `reason` when `condition` does not hold, and fails it under CI=true.
#define PENDRAKE_REQUIRE(condition, reason)                \
  if (condition) {                                         \
  } else if (::pendrake::test::in_ci())                    \
    GTEST_FAIL() << "CI=true guarantees this: " << reason; \
  else                                                     \
    GTEST_SKIP() << reason
