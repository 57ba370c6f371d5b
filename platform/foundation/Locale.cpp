// The user's current locale, as the C library resolves it.

#include <clocale>

#include "platform/Foundation.h"

namespace corvane::foundation {

Locale currentLocale(LocaleCategory category) {
  // The process locale, not the environment: setlocale(LC_ALL, "") at start has already applied
  // the system's precedence (LC_ALL over LC_NUMERIC / LC_MESSAGES over LANG) and dropped names
  // that are not installed, and a later setlocale() takes effect at the next call.
  const int cCategory = category == LocaleCategory::numbers ? LC_NUMERIC : LC_MESSAGES;
  const char* name = std::setlocale(cCategory, nullptr);
  return Locale{name != nullptr ? name : "C"};
}

}  // namespace corvane::foundation
