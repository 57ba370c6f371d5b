#pragma once

// The application-update framework, by role: an updater controller, created started or not,
// that runs checks on request and tells its user-interface delegate before it shows an update.
// Where updates come from, how they are verified and every window about them are the
// framework's. Standard types only; the backend is chosen by the build. Main thread only: the
// framework calls its delegate there too.

#include <cstdint>
#include <memory>
#include <string>

namespace corvane::updater {

// The framework's picture of where the user is in an update.
enum class UserUpdateStage : std::uint8_t { notDownloaded, downloaded, installing };

// An update the framework found; opaque to the program.
struct UpdateItem {
  std::string version;
  std::string displayVersion;
};

class UserDriverDelegate {
 public:
  virtual ~UserDriverDelegate() = default;
  // Asked by the framework when a check it scheduled itself finds an update: true when the
  // application supports gentle reminders, so that the update is shown without taking the focus
  // from what the user is doing (an application that lives in the panel has no window of its own
  // to come back to); false for the standard reminder, which comes to the front. Updates that a
  // check the user asked for finds are always shown in front.
  [[nodiscard]] virtual bool supportsGentleScheduledUpdateReminders() = 0;
  // Comes before the framework shows `update`; `isHandlingShowingUpdate` tells whether the
  // framework shows it itself.
  virtual void standardUserDriverWillHandleShowingUpdate(bool isHandlingShowingUpdate,
                                                         const UpdateItem& update,
                                                         UserUpdateStage stage) = 0;
};

class UpdaterController {
 public:
  virtual ~UpdaterController() = default;
  // A check the user asked for; the framework shows whatever it finds.
  virtual void checkForUpdates() = 0;
};

class Updater {
 public:
  virtual ~Updater() = default;
  // A new controller; with `startsUpdater` false it runs no check of its own, scheduled or at
  // start. `userDriverDelegate` is not owned and must outlive the controller.
  [[nodiscard]] virtual std::unique_ptr<UpdaterController> makeController(
      bool startsUpdater, UserDriverDelegate* userDriverDelegate) = 0;
};

}  // namespace corvane::updater
