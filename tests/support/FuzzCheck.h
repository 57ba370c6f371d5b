#pragma once

// What a fuzz target asserts: a false condition aborts, which libFuzzer reports as a crash and
// keeps the input that caused it.

#include <cmath>
#include <cstdlib>
#include <optional>

namespace corvane::testing {

inline void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// A reading in watts is either absent or a number: never infinite, never NaN.
inline void checkFinite(const std::optional<double>& watts) {
  check(!watts || std::isfinite(*watts));
}

}  // namespace corvane::testing
