#pragma once

// The readings recorded from real machines under tests/fixtures, for the tests that replay them.

#include <string>

namespace corvane::testing {

// The text of the file at `relativePath` under tests/fixtures, byte for byte. Throws when it can't
// be read, so that a test of a fixture that is missing or misnamed fails instead of reading
// nothing.
[[nodiscard]] std::string readFixture(const std::string& relativePath);

}  // namespace corvane::testing
