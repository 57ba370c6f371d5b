#pragma once

// The application's spine: the entry point and the one delegate that owns every long-lived object
// (status item, meter, model, the panel's view, the update controller) and runs the refresh cycle
// on the platform's timers and menu; the cycle's rules (src/RefreshRules.h) decide when a sample
// is taken and what of it reaches the status item and the panel. Everything here runs on the main
// thread.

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
#include "src/PowerNotifications.h"
#include "src/PowerPanel.h"
#include "src/RefreshRules.h"

namespace corvane {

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
  // The rhythm of the refresh cycle, as the rules keep it.
  static constexpr foundation::TimeInterval kPauseAfterRefresh = RefreshRules::kPauseAfterRefresh;
  static constexpr foundation::TimeInterval kPollInterval = RefreshRules::kPollInterval;
  static constexpr foundation::TimeInterval kPollTolerance = RefreshRules::kPollTolerance;
  static constexpr foundation::TimeInterval kLongestRefreshInterval =
      RefreshRules::kLongestRefreshInterval;
  static constexpr foundation::TimeInterval kPlugChangeHold = RefreshRules::kPlugChangeHold;
  static constexpr double kWideTitleWatts = RefreshRules::kWideTitleWatts;
  static constexpr foundation::TimeInterval kWideTitleWindow = RefreshRules::kWideTitleWindow;

  // Creates the status item, the meter (with whatever sources this machine has), the model, the
  // "Open at Login" item and the title font. `hostPlatform` must outlive the delegate. The delegate
  // must be owned by a shared_ptr: its timers hold it weakly.
  explicit AppDelegate(Platform& hostPlatform);
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // The launch sequence: menu, button, first refresh, poll chain, updater, location check.
  void applicationDidFinishLaunching() override;

  // The poll timer's call.
  void timerFired(foundation::Timer& timer) override;

  // Status menu: every opening takes one sample; a read of the closed menu takes none.
  void menuNeedsUpdate(appkit::Menu& menu) override;
  void menuWillOpen(appkit::Menu& menu) override;
  void menuDidClose(appkit::Menu& menu) override;

  // Menu actions, by selector name: "toggleOpenAtLogin", "checkForUpdates".
  void performAction(std::string_view action, appkit::MenuItem& sender) override;

  // The update framework's questions.
  [[nodiscard]] bool supportsGentleScheduledUpdateReminders() override;
  void standardUserDriverWillHandleShowingUpdate(bool isHandlingShowingUpdate,
                                                 const corvane::updater::UpdateItem& update,
                                                 corvane::updater::UserUpdateStage stage) override;

  // The symbol for a state and battery level (percent); empty for noBattery.
  [[nodiscard]] static std::optional<std::string> symbolName(PowerState state,
                                                             std::optional<std::int64_t> level);

  // What the panel shows: the shown sample and the displayed state, as last written.
  [[nodiscard]] const PowerModel& model() const { return panelModel; }

 private:
  // The panel's host view, created on the first call.
  [[nodiscard]] const std::shared_ptr<appkit::View>& panel();
  // The update controller, created on the first call, started only inside an Applications
  // folder.
  [[nodiscard]] corvane::updater::UpdaterController& updater();

  // Refresh cycle.
  void schedulePoll(foundation::TimeInterval interval);
  void poll();
  void refresh();
  void updatePanel(const PowerSample& sample);
  // Hands a committed sample, and what the meter reads beside it, to the history.
  void recordHistory(const PowerSample& sample);

  // Status item.
  void prepareButton();
  void updateStatusItem(const PowerSample& sample);
  // The symbol centred on the canvas every status image shares, as a template; null for a name
  // the system lacks.
  [[nodiscard]] std::shared_ptr<appkit::Image> statusImage(std::string_view name);
  [[nodiscard]] appkit::Font makeTitleFont();

  // Status menu and its actions.
  void buildMenu();
  void toggleOpenAtLogin();
  void checkForUpdates();
  void checkLocationAtLaunch();

  // Where the delegate finds the platform.
  Platform& platform;
  AppLocation location;

  // Its properties, in the order they are set.
  const std::shared_ptr<appkit::StatusItem> statusItem;
  PowerMeter meter;
  PowerModel panelModel;

  std::shared_ptr<appkit::View> lazyPanel;
  std::unique_ptr<corvane::updater::UpdaterController> lazyUpdater;

  const std::shared_ptr<appkit::MenuItem> openAtLoginItem;
  std::shared_ptr<foundation::Timer> timer;
  RefreshRules rules;
  bool isMenuOpen = false;
  // The open menu shows the panel's own view, which then needs a frame that fits its content.
  bool isPanelOnScreen = false;
  // Outer level empty: never set; inner level empty: set to no symbol.
  std::optional<std::optional<std::string>> shownSymbolName;
  const appkit::Font titleFont;
  // The panel's items beyond the reading, kept from every committed sample.
  PowerHistory history;
  PowerNotifications notifications;
};

}  // namespace corvane
