// The status menu the application delegate builds: its items, the panel and the actions.

#include <gtest/gtest.h>

#include <clocale>
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "tests/platform/foundation/ScopedProcessLocale.h"
#include "tests/src/AppDelegateFixture.h"

namespace corvane {
namespace {

using appkit::ControlState;
using servicemanagement::AppServiceStatus;
using testing::charging;
using testing::FakeMenuItem;
using testing::kStart;
using testing::onBattery;
using testing::Shell;

TEST(StatusMenu, ItemsInOrder) {
  Shell shell;
  shell.set(charging());
  AppDelegate& delegate = shell.launch();
  const auto items = shell.menuItems();
  ASSERT_EQ(items.size(), 6u);
  struct Expected {
    bool isSeparator;
    std::string title;
    std::string action;
    std::string keyEquivalent;
    appkit::ActionTarget* target;
  };
  const Expected expected[] = {
      {false, "", "", "", nullptr},
      {true, "", "", "", nullptr},
      {false, "Open at Login", "toggleOpenAtLogin", "", &delegate},
      {false, "Check for Updates\u2026", "checkForUpdates", "", &delegate},
      {true, "", "", "", nullptr},
      {false, "Quit Corvane", "terminate:", "q", nullptr},
  };
  for (std::size_t index = 0; index < items.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(items[index]->isSeparatorItem(), expected[index].isSeparator);
    EXPECT_EQ(items[index]->title(), expected[index].title);
    EXPECT_EQ(items[index]->action(), expected[index].action);
    EXPECT_EQ(items[index]->keyEquivalent(), expected[index].keyEquivalent);
    EXPECT_EQ(items[index]->target(), expected[index].target);
  }
  ASSERT_EQ(shell.hostingViews.made.size(), 1u);
  EXPECT_EQ(items[0]->view().get(), shell.hostingViews.made[0].get());
  EXPECT_EQ(shell.appKit.lastStatusItem->menu()->delegate(), &delegate);
  // The login item is the one whose check mark the delegate keeps.
  shell.serviceManagement.service.currentStatus = AppServiceStatus::enabled;
  shell.appKit.openMenu();
  EXPECT_EQ(items[2]->state(), ControlState::on);
}

TEST(StatusMenu, OpeningShowsTheShownSampleThenRefreshesOnce) {
  Shell shell;
  shell.set(charging(24));
  const AppDelegate& delegate = shell.launch();
  shell.stopPolling();
  shell.set(charging(36));
  shell.at(0.5);
  const std::size_t samples = shell.samplesTaken();
  std::vector<double> batteryAtEachResize;
  shell.panelView().fitting = [&] {
    batteryAtEachResize.push_back(delegate.model().sample().battery.value_or(0));
    return appkit::Size{260, 100};
  };
  shell.appKit.openMenu();
  // Shown sample first (24 W into the battery), then the one refresh's (36 W).
  ASSERT_EQ(batteryAtEachResize.size(), 2u);
  EXPECT_NEAR(batteryAtEachResize[0], 24, 0.1);
  EXPECT_NEAR(batteryAtEachResize[1], 36, 0.1);
  EXPECT_EQ(shell.samplesTaken(), samples + 1);
  EXPECT_EQ(delegate.model().state(), PowerState::charging(false));
  EXPECT_EQ(shell.panelView().frame().size, (appkit::Size{260, 100}));
  // Open: the next committed refresh reaches the panel too.
  shell.set(charging(30));
  shell.pollAt(0.6);
  ASSERT_EQ(batteryAtEachResize.size(), 3u);
  EXPECT_NEAR(batteryAtEachResize[2], 30, 0.1);
}

// A panel that draws the exported menu reads the closed menu, as often as it likes: each read
// shows the reading the status item shows, and takes no sample.
TEST(StatusMenu, UpdatingTheClosedMenuShowsTheShownSampleAndTakesNone) {
  Shell shell;
  shell.set(charging(24));
  AppDelegate& delegate = shell.launch();
  shell.stopPolling();
  shell.set(charging(36));
  shell.at(0.5);
  shell.serviceManagement.service.currentStatus = AppServiceStatus::enabled;
  const std::size_t fetches = shell.recordingIOKit.propertyFetches.size();
  const std::size_t samples = shell.samplesTaken();
  appkit::Menu& menu = *shell.appKit.lastStatusItem->menu();
  for (int read = 0; read < 3; ++read) {
    delegate.menuNeedsUpdate(menu);
  }
  EXPECT_EQ(shell.recordingIOKit.propertyFetches.size(), fetches);
  EXPECT_EQ(shell.samplesTaken(), samples);
  EXPECT_NEAR(delegate.model().sample().battery.value_or(0), 24, 0.1);
  EXPECT_EQ(delegate.model().state(), PowerState::charging(false));
  EXPECT_EQ(shell.menuItems()[2]->state(), ControlState::on);
  EXPECT_TRUE(shell.panelView().frames.empty()) << "nothing shows the view";
  // The reads leave the menu closed: a committed refresh does not reach the panel.
  shell.pollAt(1);
  EXPECT_EQ(shell.samplesTaken(), samples + 1);
  EXPECT_NEAR(delegate.model().sample().battery.value_or(0), 24, 0.1);
}

// The program has no word of its own for the computer: the platform names it, the catalog
// translates it.
TEST(StatusMenu, PanelLabelsTheComputerInThePlatformsWord) {
  struct Case {
    const char* locale;
    std::string computer;
    std::string label;
  };
  const Case cases[] = {
      {"C", "Mac", "Mac"},
      {"C", "Computer", "Computer"},
      {"fr_FR.UTF-8", "Computer", "Ordinateur"},
      {"de_DE.UTF-8", "Computer", "Computer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ": " + c.computer);
    testing::ScopedProcessLocale processLocale;
    ASSERT_TRUE(processLocale.set(LC_ALL, c.locale));
    Shell shell;
    shell.platform.words.computer = c.computer;
    shell.set(onBattery(9.3));
    AppDelegate& delegate = shell.launch();
    shell.appKit.openMenu();
    EXPECT_EQ(delegate.model().state(), PowerState::battery());
    ASSERT_EQ(shell.hostingViews.rootViews.size(), 1U);
    const std::vector<PanelItem> content = shell.hostingViews.rootViews[0]->content();
    ASSERT_FALSE(content.empty());
    const auto* first = std::get_if<PanelRow>(&content[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->label, c.label);
  }
}

TEST(StatusMenu, PanelFollowsCommittedRefreshesOnlyWhileOpen) {
  Shell shell;
  shell.set(charging(24));
  AppDelegate& delegate = shell.launch();
  testing::FakeView& view = shell.panelView();
  shell.at(2);
  EXPECT_TRUE(view.frames.empty());
  EXPECT_FALSE(delegate.model().sample().system);

  shell.appKit.openMenu();
  const std::size_t onOpening = view.frames.size();
  const std::vector<double> refreshes = shell.refreshTimesUntil(6);
  EXPECT_EQ(view.frames.size(), onOpening + refreshes.size());
  // Each resize takes the fitting size of the content written just before.
  EXPECT_EQ(view.frame().size, view.fittingSize());
  // The origin stays where the menu put the view; only the size follows the content.
  view.currentFrame.origin = {7, 31};
  shell.set(charging(30));
  EXPECT_FALSE(shell.refreshTimesUntil(8).empty());
  EXPECT_EQ(view.frame().origin, (appkit::Point{7, 31}));
  EXPECT_EQ(view.frame().size, view.fittingSize());

  shell.appKit.closeMenu();
  const std::size_t onClosing = view.frames.size();
  shell.set(charging(40));
  EXPECT_GE(shell.refreshTimesUntil(12).size(), 3u);
  EXPECT_EQ(view.frames.size(), onClosing);
  EXPECT_NEAR(delegate.model().sample().battery.value_or(0), 30, 0.1);
}

// A panel that draws the exported menu itself reads the rows; the view is never on screen, and
// sizing it would only load fonts.
TEST(StatusMenu, AnOpeningThatShowsNoViewsKeepsTheRowsCurrentAndLeavesTheFrame) {
  Shell shell;
  shell.set(charging(24));
  AppDelegate& delegate = shell.launch();
  testing::FakeView& view = shell.panelView();
  shell.at(2);

  shell.appKit.openMenu(false);
  EXPECT_NEAR(delegate.model().sample().battery.value_or(0), 24, 0.1);
  shell.set(charging(30));
  EXPECT_FALSE(shell.refreshTimesUntil(6).empty());
  EXPECT_NEAR(delegate.model().sample().battery.value_or(0), 30, 0.1);
  EXPECT_TRUE(view.frames.empty());
  shell.appKit.closeMenu();

  // The same menu opened where its views show: sized at once, and at each refresh after.
  shell.appKit.openMenu();
  ASSERT_FALSE(view.frames.empty());
  EXPECT_EQ(view.frame().size, view.fittingSize());
  const std::size_t onOpening = view.frames.size();
  shell.set(charging(40));
  const std::vector<double> refreshes = shell.refreshTimesUntil(10);
  EXPECT_FALSE(refreshes.empty());
  EXPECT_EQ(view.frames.size(), onOpening + refreshes.size());
  EXPECT_EQ(view.frame().size, view.fittingSize());
}

TEST(StatusMenu, CheckMarkFollowsTheLoginItemStatus) {
  struct Case {
    AppServiceStatus status;
    ControlState state;
    const char* toggleCall;
  };
  const Case cases[] = {
      {AppServiceStatus::notRegistered, ControlState::off, "register"},
      {AppServiceStatus::enabled, ControlState::on, "unregister"},
      {AppServiceStatus::requiresApproval, ControlState::off, "register"},
      {AppServiceStatus::notFound, ControlState::off, "register"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(static_cast<int>(testCase.status));
    Shell shell;
    shell.set(charging());
    shell.launch();
    auto& loginItem = static_cast<FakeMenuItem&>(*shell.menuItems()[2]);
    shell.serviceManagement.service.currentStatus = testCase.status;
    shell.appKit.openMenu();
    EXPECT_EQ(loginItem.state(), testCase.state);
    // Choosing it switches the service; the check mark waits for the next opening.
    const int stateWrites = loginItem.stateWrites;
    shell.appKit.choose(loginItem);
    EXPECT_EQ(shell.serviceManagement.service.calls, std::vector<std::string>{testCase.toggleCall});
    EXPECT_EQ(loginItem.stateWrites, stateWrites);
    EXPECT_TRUE(shell.appKit.alertsShown.empty());
  }
}

TEST(StatusMenu, FailedLoginItemChangeShowsTheServiceError) {
  Shell shell;
  shell.set(charging());
  shell.launch();
  appkit::MenuItem& loginItem = *shell.menuItems()[2];
  const foundation::Error error{"autostart", 13, "The autostart folder can't be written."};
  shell.serviceManagement.service.failure = error;
  shell.appKit.choose(loginItem);
  ASSERT_EQ(shell.appKit.alertsShown.size(), 1u);
  EXPECT_EQ(shell.appKit.alertsShown[0].error, error);
  EXPECT_TRUE(shell.appKit.alertsShown[0].buttons.empty());
  EXPECT_EQ(shell.appKit.application.activateCalls, 0);
  shell.appKit.openMenu();
  EXPECT_EQ(loginItem.state(), ControlState::off);
}

TEST(StatusMenu, CheckForUpdatesAsksTheUpdaterInsideApplications) {
  Shell shell;
  shell.set(charging());
  AppDelegate& delegate = shell.launch();
  shell.appKit.choose(*shell.menuItems()[3]);
  ASSERT_EQ(shell.updater.controllers.size(), 1u);
  EXPECT_EQ(shell.updater.controllers[0]->checks, 1);
  EXPECT_TRUE(delegate.supportsGentleScheduledUpdateReminders());
  delegate.standardUserDriverWillHandleShowingUpdate(false, {}, {});
  EXPECT_EQ(shell.appKit.application.activateCalls, 1);
}

TEST(StatusMenu, QuitEndsTheApplication) {
  Shell shell;
  shell.set(charging());
  shell.launch();
  EXPECT_EQ(shell.appKit.application.terminateCalls, 0);
  shell.appKit.choose(*shell.menuItems()[5]);
  EXPECT_EQ(shell.appKit.application.terminateCalls, 1);
}

}  // namespace
}  // namespace corvane
