// The application from its entry point to a launched delegate.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/src/AppDelegateFixture.h"

namespace corvane {
namespace {

using testing::ButtonWrite;
using testing::charging;
using testing::kFigureSpace;
using testing::kStart;
using testing::onBattery;
using testing::Shell;

TEST(ApplicationEntry, RunsTheDelegateAsAnAccessoryApplication) {
  Shell shell;
  shell.set(charging());
  bool wasLaunchedWhileRunning = false;
  shell.appKit.application.whileRunning = [&] {
    wasLaunchedWhileRunning = shell.appKit.lastStatusItem->menu() != nullptr;
  };
  // The policy must be in place before the loop runs, not only by the time it returns.
  std::optional<appkit::ActivationPolicy> policyAtLaunch;
  shell.updater.onCreation = [&] { policyAtLaunch = shell.appKit.application.activationPolicy; };
  EXPECT_EQ(applicationMain(shell.platform), 0);
  EXPECT_EQ(shell.appKit.application.runCalls, 1);
  EXPECT_EQ(shell.appKit.application.activationPolicy, appkit::ActivationPolicy::accessory);
  EXPECT_TRUE(wasLaunchedWhileRunning);
  EXPECT_EQ(policyAtLaunch, appkit::ActivationPolicy::accessory);
  EXPECT_EQ(shell.appKit.statusItemLengths, std::vector<double>{-1});
}

TEST(ApplicationDelegate, InitialStateBeforeLaunch) {
  Shell shell;
  shell.set(charging());
  const AppDelegate& delegate = shell.make();
  EXPECT_EQ(delegate.model().state(), PowerState::noBattery());
  EXPECT_FALSE(delegate.model().sample().system);
  // No sample taken, no poll scheduled, no menu.
  EXPECT_EQ(shell.samplesTaken(), 0u);
  EXPECT_TRUE(shell.recordingIOKit.smcReads().empty());
  EXPECT_TRUE(shell.runLoop.added.empty());
  EXPECT_EQ(shell.appKit.lastStatusItem->menu(), nullptr);
  // Nothing shown and no panel made before launch.
  EXPECT_TRUE(shell.writes().empty());
  EXPECT_TRUE(shell.hostingViews.made.empty());
  EXPECT_TRUE(shell.updater.creations.empty());

  // What the constructor made, as the launch puts it in place.
  shell.launch();
  const std::shared_ptr<appkit::MenuItem> loginItem = shell.menuItems()[2];
  EXPECT_EQ(loginItem->title(), "Open at Login");
  EXPECT_EQ(loginItem->action(), "toggleOpenAtLogin");
  // The title font: monospaced digits at the menu bar font's size.
  EXPECT_EQ(shell.button().font(), shell.appKit.monospacedDigitSystemFont(
                                       shell.appKit.menuBarPointSize, appkit::FontWeight::regular));
  ASSERT_TRUE(shell.button().font().has_value());
  EXPECT_TRUE(shell.button().font()->isMonospacedDigits);
}

TEST(ApplicationDelegate, LaunchSequenceInOrder) {
  Shell shell;
  shell.set(charging());
  // The updater comes after the first refresh and the first poll, with the menu in place.
  bool isUpdaterAfterRefreshAndPoll = false;
  shell.updater.onCreation = [&] {
    isUpdaterAfterRefreshAndPoll = shell.samplesTaken() == 1 && shell.runLoop.added.size() == 1 &&
                                   shell.appKit.lastStatusItem->menu() != nullptr;
  };
  AppDelegate& delegate = shell.launch();
  EXPECT_TRUE(isUpdaterAfterRefreshAndPoll);

  // Menu attached, button prepared, then the first refresh's title, all before any timer fired.
  EXPECT_NE(shell.appKit.lastStatusItem->menu(), nullptr);
  ASSERT_GE(shell.writes().size(), 3u);
  EXPECT_EQ(shell.writes()[0].property, ButtonWrite::Property::imagePosition);
  EXPECT_EQ(shell.button().imagePosition(), appkit::ImagePosition::imageLeading);
  EXPECT_EQ(shell.writes()[1].property, ButtonWrite::Property::font);
  EXPECT_EQ(shell.button().title(), "36.0 W");  // 60 W in, 24 W of it into the battery
  EXPECT_EQ(shell.samplesTaken(), 1u);
  EXPECT_EQ(shell.menuItems()[2]->target(), &delegate);

  // One poll scheduled 0.05 s on, with its tolerance, in the modes that run while a menu is open.
  ASSERT_EQ(shell.runLoop.added.size(), 1u);
  EXPECT_DOUBLE_EQ(shell.runLoop.added[0].interval, 0.05);
  EXPECT_DOUBLE_EQ(shell.runLoop.added[0].timer->tolerance(), 0.01);
  EXPECT_EQ(shell.runLoop.added[0].mode, foundation::RunLoopMode::common);

  // The updater exists, started because the bundle is in /Applications; the location check is
  // queued, not yet run.
  ASSERT_EQ(shell.updater.creations.size(), 1u);
  EXPECT_TRUE(shell.updater.creations[0].startsUpdater);
  EXPECT_EQ(shell.updater.creations[0].userDriverDelegate, &delegate);
  EXPECT_TRUE(shell.userDefaults.reads.empty());
  EXPECT_TRUE(shell.fileManager.enumerated.empty());
}

TEST(ApplicationDelegate, UpdaterOutsideApplicationsFolderIsNotStarted) {
  Shell shell;
  shell.set(charging());
  shell.bundle.path = "/home/me/Downloads/Corvane.app";
  shell.userDefaults.values["AppLocation.suppressMovePrompt"] = true;
  shell.launch();
  ASSERT_EQ(shell.updater.creations.size(), 1u);
  EXPECT_FALSE(shell.updater.creations[0].startsUpdater);
  // The location check runs once launching has returned, from the main queue.
  EXPECT_TRUE(shell.userDefaults.reads.empty());
  shell.runLoop.drainMainQueue();
  EXPECT_EQ(shell.userDefaults.reads, std::vector<std::string>{"AppLocation.suppressMovePrompt"});
  EXPECT_TRUE(shell.appKit.alertsShown.empty());
}

TEST(ApplicationDelegate, StartsOnMachinesWithoutBatteryOrSmcAndWithoutButton) {
  struct Case {
    const char* name;
    sim::MacBookHardware hardware;
    bool hasButton;
  };
  const Case cases[] = {
      {"no battery", {.hasBattery = false}, true},
      {"no SMC", {.hasSmc = false}, true},
      {"SMC that can't be opened", {.isSmcOpenFailing = true}, true},
      {"no button", {}, false},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Shell shell(testCase.hardware, testCase.hasButton);
    shell.set(onBattery(7.5));
    shell.mac.setReading(sim::EmulatedMacBook::kSystemPowerKey, 7.5);
    shell.launch();
    EXPECT_EQ(shell.menuItems().size(), 6u);
    EXPECT_EQ(shell.samplesTaken(), 1u);
    // The poll chain runs on: several refreshes within three seconds.
    EXPECT_GE(shell.refreshTimesUntil(3.0).size(), 3u);
    if (testCase.hasButton) {
      EXPECT_EQ(shell.button().title(), kFigureSpace + "7.5 W");
    } else {
      EXPECT_EQ(shell.appKit.lastStatusItem->button(), nullptr);
    }
    if (!testCase.hardware.hasBattery) {
      // No battery shows no symbol.
      EXPECT_EQ(shell.button().image(), nullptr);
    }
  }
}

}  // namespace
}  // namespace corvane
