/*
 * Reads a fixture whole from the directory named by the CORVANE_FIXTURES_DIR macro, in binary mode
 * so no newline translation happens.
 */
#include "tests/support/Fixtures.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvane::testing {

std::string readFixture(const std::string& relativePath) {
  std::ifstream file(std::string(CORVANE_FIXTURES_DIR) + "/" + relativePath, std::ios::binary);
  if (!file) {
    throw std::runtime_error("missing fixture " + relativePath);
  }
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace corvane::testing
