#pragma once

// The application's spine: the entry point and the one delegate that owns every long-lived object
// (status item, meter, model, the panel's view, the update controller) and the state of the
// refresh cycle, which decides when a sample is taken and what of it reaches the status item and
// the panel. Everything here runs on the main thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/AppKit.h"
#include "platform/Foundation.h"
#include "platform/Platform.h"
#include "platform/Updater.h"
#include "src/AppLocation.h"
#include "src/PowerMeter.h"
#include "src/PowerPanel.h"

namespace corvane {

// The values of the two SMC keys that tell new data apart ("PDTR", then "B0AC"), as a list that
// is empty before the first poll; an element is absent when its read failed. Fixed storage, so
// that a poll allocates nothing.
class SMCFrame {
 public:
  // The empty list.
  SMCFrame() = default;
  SMCFrame(std::optional<double> adapterPower, std::optional<double> batteryCurrent)
      : values{adapterPower, batteryCurrent}, count(2) {}

  [[nodiscard]] std::size_t size() const { return count; }
  [[nodiscard]] const std::optional<double>& operator[](std::size_t index) const {
    return values[index];
  }

 private:
  std::array<std::optional<double>, 2> values{};
  std::size_t count = 0;
};

// Same length and, position by position, both absent or both present and equal as numbers: NaN
// differs even from itself, +0 equals -0.
[[nodiscard]] bool framesEqual(const SMCFrame& a, const SMCFrame& b);

// Starts the application on `platform` and runs it until it ends; returns the process's exit
// status.
int applicationMain(Platform& platform);

class AppDelegate final : public std::enable_shared_from_this<AppDelegate>,
                          public appkit::ApplicationDelegate,
                          public appkit::MenuDelegate,
                          public appkit::ActionTarget,
                          public foundation::TimerTarget,
                          public corvane::updater::UserDriverDelegate {
 public:
  // Between a refresh and the next poll.
  static constexpr foundation::TimeInterval kPauseAfterRefresh = 0.9;
  // Between polls that found nothing new.
  static constexpr foundation::TimeInterval kPollInterval = 0.05;
  static constexpr foundation::TimeInterval kPollTolerance = 0.01;
  // A refresh at least this often, whatever the SMC frame does.
  static constexpr foundation::TimeInterval kLongestRefreshInterval = 1.0;
  // How long a sample after a plug change is held back while the SMC frame stays the same.
  static constexpr foundation::TimeInterval kPlugChangeHold = 2.0;
  // The smallest draw that shows with three integer digits at one decimal, and how long the
  // title keeps room for them after it.
  static constexpr double kWideTitleWatts = 99.95;
  static constexpr foundation::TimeInterval kWideTitleWindow = 60.0;

  // Creates the status item, the meter (with whatever sources this machine has), the model, the
  // "Open at Login" item and the title font. `hostPlatform` must outlive the delegate. The delegate
  // must be owned by a shared_ptr: its timers hold it weakly.
  explicit AppDelegate(Platform& hostPlatform);
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // The launch sequence: menu, button, first refresh, poll chain, updater, location check.
  void applicationDidFinishLaunching() override;

  // The panel's host view, created on the first call.
  [[nodiscard]] const std::shared_ptr<appkit::View>& panel();
  // The update controller, created on the first call, started only inside an Applications
  // folder.
  [[nodiscard]] corvane::updater::UpdaterController& updater();

  // Refresh cycle.
  void schedulePoll(foundation::TimeInterval interval);
  // The poll timer's call.
  void timerFired(foundation::Timer& timer) override;
  void poll();
  void refresh();
  void updatePanel(const PowerSample& sample);

  // Status item.
  void prepareButton();
  void updateStatusItem(const PowerSample& sample);
  // The symbol for a state and battery level (percent); empty for noBattery.
  [[nodiscard]] static std::optional<std::string> symbolName(PowerState state,
                                                             std::optional<std::int64_t> level);
  // The symbol centred on the canvas every status image shares, as a template; null for a name
  // the system lacks.
  [[nodiscard]] std::shared_ptr<appkit::Image> statusImage(std::string_view name);

  // Status menu.
  void buildMenu();
  void menuNeedsUpdate(appkit::Menu& menu) override;
  void menuWillOpen(appkit::Menu& menu) override;
  void menuDidClose(appkit::Menu& menu) override;

  // Menu actions, by selector name: "toggleOpenAtLogin", "checkForUpdates".
  void performAction(std::string_view action, appkit::MenuItem& sender) override;
  void toggleOpenAtLogin();
  void checkForUpdates();
  void checkLocationAtLaunch();

  // The update framework's questions.
  [[nodiscard]] bool supportsGentleScheduledUpdateReminders() override;
  void standardUserDriverWillHandleShowingUpdate(bool isHandlingShowingUpdate,
                                                 const corvane::updater::UpdateItem& update,
                                                 corvane::updater::UserUpdateStage stage) override;

  // Where the delegate finds the platform; not one of its properties.
  Platform& platform;
  AppLocation location;

  // Its properties, in the order they are set.
  const std::shared_ptr<appkit::StatusItem> statusItem;
  PowerMeter meter;
  PowerModel model;

 private:
  std::shared_ptr<appkit::View> lazyPanel;
  std::unique_ptr<corvane::updater::UpdaterController> lazyUpdater;

 public:
  const std::shared_ptr<appkit::MenuItem> openAtLoginItem;
  std::shared_ptr<foundation::Timer> timer;
  SMCFrame lastFrame;
  foundation::Date lastSampleTime = foundation::Date::distantPast();
  std::int64_t assistedSamples = 0;
  PowerState displayedState = PowerState::noBattery();
  foundation::Date wideUntil = foundation::Date::distantPast();
  bool isMenuOpen = false;
  // The open menu shows the panel's own view, which then needs a frame that fits its content.
  bool isPanelOnScreen = false;
  // Outer level empty: never set; inner level empty: set to no symbol.
  std::optional<std::optional<std::string>> shownSymbolName;
  std::optional<PowerSample> shownSample;
  std::optional<SMCFrame> heldFrame;
  foundation::Date heldSince = foundation::Date::distantPast();
  const appkit::Font titleFont;
  // The panel's items beyond the reading, kept from every committed sample.
  PowerHistory history;

 private:
  [[nodiscard]] SMCFrame readFrame();
  // Hands a committed sample, and what the meter reads beside it, to the history.
  void recordHistory(const PowerSample& sample);
  [[nodiscard]] appkit::Font makeTitleFont();
};

}  // namespace corvane
