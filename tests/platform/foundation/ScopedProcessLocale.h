#pragma once

// Test support: switches the process locale for one test and puts it back afterwards.

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace corvane::testing {

// While it lives, LANGUAGE is unset, so that gettext takes the language from the locale under test
// rather than from the tester's own preference list; the destructor restores the process locale
// and LANGUAGE as they were.
class ScopedProcessLocale {
 public:
  ScopedProcessLocale() : savedLocale(std::setlocale(LC_ALL, nullptr)) {
    if (const char* language = std::getenv("LANGUAGE")) {
      savedLanguage = language;
    }
    unsetenv("LANGUAGE");
  }
  ~ScopedProcessLocale() {
    std::setlocale(LC_ALL, savedLocale.c_str());
    if (savedLanguage) {
      setenv("LANGUAGE", savedLanguage->c_str(), 1);
    }
  }
  ScopedProcessLocale(const ScopedProcessLocale&) = delete;
  ScopedProcessLocale& operator=(const ScopedProcessLocale&) = delete;

  // False when the C library does not have the locale (tools/install-deps.sh generates the ones
  // the tests use).
  [[nodiscard]] bool set(int category, const char* name) {
    return std::setlocale(category, name) != nullptr;
  }

 private:
  std::string savedLocale;
  std::optional<std::string> savedLanguage;
};

}  // namespace corvane::testing
