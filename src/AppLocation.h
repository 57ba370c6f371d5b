#pragma once

// Where the running copy sits, and the move into the system Applications folder: updates are
// applied only to a copy in an Applications folder.

#include <optional>
#include <string>

#include "platform/AppKit.h"
#include "platform/Foundation.h"

namespace corvane {

class AppLocation {
 public:
  // Every reference must outlive the object. Main thread.
  AppLocation(appkit::AppKit& appKit, foundation::Bundle& bundle,
              foundation::FileManager& fileManager, foundation::UserDefaults& userDefaults,
              foundation::RunLoop& runLoop);

  // "/Applications", made on first use and kept.
  [[nodiscard]] const std::string& applicationsFolder();

  // Whether the folder directly holding the running bundle is the system or the user's
  // Applications folder, links resolved on both sides.
  [[nodiscard]] bool isInApplicationsFolder();

  // Offers the move unless the copy is in place or the user asked not to be asked again.
  void checkLocationAtLaunch();

  // The move prompt; with `showsSuppression`, its "don't ask again" checkbox.
  void offerMoveToApplicationsFolder(bool showsSuppression);

  // Empty once the new copy's start has been requested (this process then quits when that
  // completes); else the error that stopped the move.
  [[nodiscard]] std::optional<foundation::Error> moveToApplicationsFolder();

  // Clears the download mark from `path` and everything below it; failures are passed over.
  void removeQuarantine(const std::string& path);

 private:
  appkit::AppKit& appKit;
  foundation::Bundle& bundle;
  foundation::FileManager& fileManager;
  foundation::UserDefaults& userDefaults;
  foundation::RunLoop& runLoop;
  std::optional<std::string> storedApplicationsFolder;
};

}  // namespace corvane
