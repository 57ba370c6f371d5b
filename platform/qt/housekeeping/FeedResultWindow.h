#pragma once

// The feed updater's own small window, which tells the user what a check found. Main thread,
// with a Qt application object.

#include <functional>
#include <string>
#include <string_view>

#include "platform/qt/housekeeping/CheckResult.h"

namespace corvane::qt {

// Opens an address with the desktop's handler for it.
using AddressOpener = std::function<void(const std::string& address)>;
// The desktop's own: QDesktopServices.
[[nodiscard]] AddressOpener desktopAddressOpener();

// The window: "Corvane 1.3 is available" with its notes and a link to its page, "Corvane is up
// to date", why the check failed, or where this copy's updates come from, with a button that
// opens the software centre's page through `openAddress` where there is one. Not modal; a later
// result replaces it. A gentle one is shown without being activated.
[[nodiscard]] ResultPresenter resultWindow(std::string applicationName, AddressOpener openAddress);

// The translation of an English text of the catalogs, as localizedString gives it.
using TextLookup = std::function<std::string(std::string_view english)>;
// The same window with the translation of its one format text, the headline of a newer release,
// given by `lookUp`: for tests of a catalog whose translation of it is broken.
[[nodiscard]] ResultPresenter resultWindowForTesting(std::string applicationName,
                                                     AddressOpener openAddress, TextLookup lookUp);

}  // namespace corvane::qt
