#pragma once

// Every seam the application delegate takes, on recording fakes, for the shell's tests. The caller
// brings what it wants differently: the clock and run loop, the machine behind IOKit and the
// platform's words. The application's bundle is at /Applications/Corvane.app.

#include "platform/Platform.h"
#include "tests/support/FakeAppKit.h"
#include "tests/support/FakeFiles.h"
#include "tests/support/FakeServices.h"
#include "tests/support/FakeUserNotifications.h"

namespace corvane::testing {

class FakePlatform {
 public:
  FakePlatform(foundation::Clock& clock, foundation::RunLoop& runLoop, iokit::IOKit& ioKit,
               foundation::PlatformWords words);
  // The platform refers to the members: a copy would refer to the original's.
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  FakeAppKit appKit;
  FakeHostingViews hostingViews;
  FakeBundle bundle;
  FakeFileManager fileManager;
  FakeUserDefaults userDefaults;
  FakeServiceManagement serviceManagement;
  FakeUpdater updater;
  FakeUserNotifications userNotifications;
  Platform platform;
};

}  // namespace corvane::testing
