/*
 * Wires the platform's seams to this object's fakes and to the clock, run loop and IOKit the
 * caller brings. The platform is declared after every fake it names, so all of them are built
 * before it.
 */
#include "tests/support/FakePlatform.h"

#include <utility>

namespace corvane::testing {

FakePlatform::FakePlatform(foundation::Clock& clock, foundation::RunLoop& runLoop,
                           iokit::IOKit& ioKit, foundation::PlatformWords words)
    : platform{.appKit = appKit,
               .hostingViews = hostingViews,
               .clock = clock,
               .runLoop = runLoop,
               .bundle = bundle,
               .fileManager = fileManager,
               .userDefaults = userDefaults,
               .ioKit = ioKit,
               .serviceManagement = serviceManagement,
               .updater = updater,
               .userNotifications = userNotifications,
               .words = std::move(words)} {
  // Set after the platform is built; the platform still sees this path because it refers to the
  // member itself.
  bundle.path = "/Applications/Corvane.app";
}

}  // namespace corvane::testing
