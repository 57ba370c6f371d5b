#pragma once

// One backend of each platform framework, chosen and built by an executable's `main` and handed
// to the application delegate, with the platform's words. The delegate keeps the references;
// every backend must outlive it.

#include "platform/AppKit.h"
#include "platform/Foundation.h"
#include "platform/IOKit.h"
#include "platform/ServiceManagement.h"
#include "platform/SwiftUI.h"
#include "platform/Updater.h"
#include "platform/UserNotifications.h"

namespace corvane {

struct Platform {
  appkit::AppKit& appKit;
  swiftui::HostingViews& hostingViews;
  foundation::Clock& clock;
  foundation::RunLoop& runLoop;
  foundation::Bundle& bundle;
  foundation::FileManager& fileManager;
  foundation::UserDefaults& userDefaults;
  iokit::IOKit& ioKit;
  servicemanagement::ServiceManagement& serviceManagement;
  updater::Updater& updater;
  usernotifications::UserNotifications& userNotifications;
  foundation::PlatformWords words;
};

}  // namespace corvane
