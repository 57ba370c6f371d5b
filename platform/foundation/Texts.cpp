// Translated texts with the C library's gettext: domain "corvane", the English text is the
// message id, catalogs in a "share/locale" folder found from the executable's location.

#include <libintl.h>
#include <locale.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Foundation.h"

namespace corvane::foundation {

namespace {

constexpr const char* kDomain = "corvane";

// The nearest "share/locale" folder at or above the executable's folder: <prefix>/share/locale
// when installed as <prefix>/bin/corvane, <build>/share/locale for every program of a build tree.
std::filesystem::path catalogFolder() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return {};
  }
  for (std::filesystem::path folder = executable.parent_path(); !folder.empty();
       folder = folder.parent_path()) {
    std::filesystem::path candidate = folder / "share" / "locale";
    if (std::filesystem::is_directory(candidate, error)) {
      return candidate;
    }
    if (folder == folder.root_path()) {
      break;
    }
  }
  return {};
}

void bindCatalogsOnce() {
  // Binding is the C library's own process-wide setting; it is made once, before the first
  // lookup. Without a folder, gettext looks in the system's default place.
  static const bool isBound = [] {
    const std::filesystem::path folder = catalogFolder();
    if (!folder.empty()) {
      bindtextdomain(kDomain, folder.c_str());
    }
    // Catalogs are UTF-8 and so is every text the program handles, whatever the locale's code set.
    bind_textdomain_codeset(kDomain, "UTF-8");
    return true;
  }();
  (void)isBound;
}

// A C library locale for `locale`'s texts; a name without a code set may only be installed in
// its UTF-8 form. Null when neither is installed.
locale_t textsLocale(const Locale& locale) {
  locale_t result = newlocale(LC_MESSAGES_MASK, locale.name.c_str(), static_cast<locale_t>(0));
  const std::string& name = locale.name;
  if (result == static_cast<locale_t>(0) && name.find('.') == std::string::npos) {
    const std::size_t modifier = std::min(name.find('@'), name.size());
    const std::string utf8 = name.substr(0, modifier) + ".UTF-8" + name.substr(modifier);
    result = newlocale(LC_MESSAGES_MASK, utf8.c_str(), static_cast<locale_t>(0));
  }
  return result;
}

}  // namespace

std::string localizedString(std::string_view english) {
  return localizedString(english, currentLocale(LocaleCategory::texts));
}

std::string localizedString(std::string_view english, const Locale& locale) {
  std::string key(english);
  const locale_t texts = textsLocale(locale);
  if (texts == static_cast<locale_t>(0)) {
    return key;
  }
  bindCatalogsOnce();
  // gettext reads the calling thread's locale; it is switched only around this one lookup.
  const locale_t previous = uselocale(texts);
  std::string result = dgettext(kDomain, key.c_str());
  uselocale(previous);
  freelocale(texts);
  return result;
}

}  // namespace corvane::foundation
