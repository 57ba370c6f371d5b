/*
 * Tests the application delegate end to end on fakes. A Shell builds the emulated MacBook, records
 * its IOKit traffic, and hands a Platform of fakes to an AppDelegate, which each test makes or
 * launches and then drives, either by advancing the virtual run loop or by calling poll and
 * refresh directly. The groups cover equality of SMC frames, the launch order, the rhythm of 0.05
 * s polls and 0.9 s pauses, the two-second hold after a plug change, the assisted debounce, the
 * sixty-second wide title, the status item's writes, the menu and its items, and the cost of a
 * poll. Many tests call stopPolling right after launch so that their own calls are the only
 * samples taken, and they read the delegate's fields to see what was committed.
 */
#include "src/AppDelegate.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/sim/EmulatedMacBook.h"
#include "tests/platform/foundation/ScopedProcessLocale.h"
#include "tests/support/FakeAppKit.h"
#include "tests/support/FakeFiles.h"
#include "tests/support/FakeServices.h"
#include "tests/support/RecordingIOKit.h"
#include "tests/support/VirtualRunLoop.h"

namespace corvane {
namespace {

using appkit::ControlState;
using servicemanagement::AppServiceStatus;
using testing::ButtonWrite;
using testing::FakeMenuItem;

// Start of the virtual clock in seconds since boot; test times are offsets from it, so
// lastSampleTime == Date(kStart) means the sample was taken during launch, before any timer fired.
constexpr double kStart = 1024.0;
// Battery voltage used by every Situation; currents are derived from it in milliamperes, e.g. 24 W
// / 12 V * 1000 = 2000 mA.
constexpr double kVolts = 12.0;

// Figure space, the padding the tests expect in front of short titles; e.g. 7.5 W on battery reads
// as one figure space followed by "7.5 W".
const std::string kFigureSpace = "\u2007";

// Wraps the bool so that the registry entry is set with the boolean alternative of PropertyValue.
iokit::PropertyValue flag(bool value) {
  return iokit::PropertyValue{value};
}
// Wraps the integer so that registry levels and readings are set with the 64-bit integer
// alternative.
iokit::PropertyValue integer(std::int64_t value) {
  return iokit::PropertyValue{value};
}

// The emulated machine in one of the power situations, with the battery current that gives
// `batteryWatts` (positive into the battery) at 12 V.
struct Situation {
  // Whether the registry reports an adapter connected; onBattery is the only helper that clears
  // it.
  bool isExternal = true;
  // Battery power in watts: positive while charging, negative while the battery supplies power.
  double batteryWatts = 0;
  // Adapter power for the SMC; onBattery passes nullopt so that no adapter reading is given.
  std::optional<double> adapterWatts = 30.0;
  // Battery level written as CurrentCapacity, in percent.
  std::int64_t level = 50;
  bool isCharging = false;
  bool isFull = false;
};

// 60 W from the adapter with 24 W of it going into the battery, so the expected title is 60 − 24 =
// 36.0 W.
Situation charging(double watts = 24) {
  return {true, watts, 60.0, 50, true, false};
}
// A 30 W adapter plus 12 W taken from the battery, so the expected title is 42.0 W.
Situation assisted(double watts = -12) {
  return {true, watts, 30.0, 50, false, false};
}
// Full battery at 100 with no battery current and an 8 W adapter reading.
Situation charged() {
  return {true, 0, 8.0, 100, false, true};
}
// Plugged in at 80, neither charging nor full, with no battery current.
Situation onHold() {
  return {true, 0, 8.0, 80, false, false};
}
// On battery: the draw becomes a negative battery power, and there is no adapter.
Situation onBattery(double draw, std::int64_t level = 50) {
  return {false, -draw, std::nullopt, level, false, false};
}

// One application on fakes: the emulated MacBook as its machine, a virtual clock and run loop,
// recording doubles of everything the user sees.
class Shell {
 public:
  // Puts the bundle at /Applications/Corvane.app and makes that path and its folder exist for the
  // file manager, so the updater starts by default; tests that need another location change
  // bundle.path before launching.
  explicit Shell(sim::MacBookHardware hardware = {}, bool hasButton = true)
      : mac(hardware), recordingIOKit(mac.iokit()) {
    appKit.hasButton = hasButton;
    bundle.path = "/Applications/Corvane.app";
    fileManager.existing.insert("/Applications");
    fileManager.existing.insert("/Applications/Corvane.app");
  }

  // Writes both sources the delegate can read, the registry's flags and level and the SMC's
  // readings, so that a test sees the same situation whichever source is used.
  void set(const Situation& situation) {
    auto& battery = mac.battery();
    battery.set("ExternalConnected", flag(situation.isExternal));
    battery.set("IsCharging", flag(situation.isCharging));
    battery.set("FullyCharged", flag(situation.isFull));
    battery.set("CurrentCapacity", integer(situation.level));
    // Voltage in millivolts, 12 V becomes 12000.
    mac.setReading(sim::EmulatedMacBook::kBatteryVoltageKey, kVolts * 1000);
    // Current in whole milliamperes, e.g. charging() gives round(24 / 12 * 1000) = 2000 and
    // onBattery(20) gives round(−1666.7) = −1667.
    mac.setReading(sim::EmulatedMacBook::kBatteryCurrentKey,
                   std::round(situation.batteryWatts / kVolts * 1000));
    // The optional is passed on as is, so onBattery writes no adapter value.
    mac.setReading(sim::EmulatedMacBook::kAdapterPowerKey, situation.adapterWatts);
    // The registry's own battery readings agree, for machines whose SMC can't be read.
    battery.set("Voltage", integer(static_cast<std::int64_t>(kVolts * 1000)));
    // Same rounded current as the SMC key, converted to the registry's integer type.
    battery.set(
        "InstantAmperage",
        integer(static_cast<std::int64_t>(std::round(situation.batteryWatts / kVolts * 1000))));
  }

  // Battery readings that give exactly `draw` watts on battery: 10 V and whole milliamperes.
  void setExactDraw(double draw) {
    // Only the plug flag and the level are set here; the other registry flags keep whatever they
    // held before.
    mac.battery().set("ExternalConnected", flag(false));
    mac.battery().set("CurrentCapacity", integer(50));
    mac.setReading(sim::EmulatedMacBook::kBatteryVoltageKey, 10'000);
    // At 10 V, −draw*100 mA gives exactly draw watts, e.g. 99.95 W becomes −9995 mA; at 12 V the
    // rounding to whole milliamperes would move values like this across the 99.95 W threshold.
    mac.setReading(sim::EmulatedMacBook::kBatteryCurrentKey, -std::round(draw * 100));
  }

  // Builds a delegate on the fakes without launching it, so that tests can inspect its initial
  // state or call statusImage; calling it again replaces the delegate.
  AppDelegate& make() {
    // The delegate is held in a shared_ptr so that TimerOutlivingTheDelegateDoesNothing can
    // destroy it while its timer is still around.
    delegate = std::make_shared<AppDelegate>(platform);
    return *delegate;
  }

  // Reuses a delegate made earlier, so a test can change fields or hooks between make and launch.
  AppDelegate& launch() {
    if (!delegate) {
      make();
    }
    // Per LaunchSequenceInOrder, this takes the first sample and schedules the first poll before
    // it returns.
    delegate->applicationDidFinishLaunching();
    return *delegate;
  }

  // Ends the poll chain, so that a test can call poll and refresh at the times it chooses.
  void stopPolling() {
    // Invalidates every timer ever added, the current one included, so later calls to at() fire
    // nothing until poll or refresh schedules a new timer.
    for (const auto& added : runLoop.added) {
      added.timer->invalidate();
    }
  }

  // Takes an absolute offset from kStart; timers that fall due on the way fire in order.
  void at(double secondsAfterStart) { runLoop.advanceTo(kStart + secondsAfterStart); }

  // The times (seconds after start) of every refresh while time runs on to `end`.
  std::vector<double> refreshTimesUntil(double end) {
    std::vector<double> times;
    // Starts from the current sample time, so a sample taken before the call is not counted.
    foundation::Date last = delegate->lastSampleTime;
    // Steps from one timer firing to the next, and stops when no timer is pending or the next
    // firing lies past `end`.
    while (const auto next = runLoop.nextFireTime()) {
      if (*next > kStart + end) {
        break;
      }
      runLoop.advanceTo(*next);
      // Every refresh sets lastSampleTime, held or not, so a change of it marks exactly one
      // refresh.
      if (delegate->lastSampleTime != last) {
        last = delegate->lastSampleTime;
        times.push_back(last.secondsSinceBoot() - kStart);
      }
    }
    return times;
  }

  // Button of the most recently made status item; it dereferences lastStatusItem, so a status item
  // must have been made.
  testing::FakeButton& button() { return appKit.lastStatusItem->fakeButton; }
  std::vector<ButtonWrite>& writes() { return button().writes; }
  std::vector<std::shared_ptr<appkit::MenuItem>> menuItems() {
    return appKit.lastStatusItem->menu()->items();
  }
  // The first hosting view made; at(0) throws if the panel has not been made yet.
  testing::FakeView& panelView() { return *hostingViews.made.at(0); }
  double sinceStart() { return runLoop.now().secondsSinceBoot() - kStart; }

  // Declared before recordingIOKit because members are initialized in declaration order and the
  // recorder's initializer calls mac.iokit().
  sim::EmulatedMacBook mac;
  // Wraps the emulated machine's IOKit and records SMC struct calls and property fetches, which
  // the cost and timer tests count.
  testing::RecordingIOKit recordingIOKit;
  testing::FakeAppKit appKit;
  testing::FakeHostingViews hostingViews;
  // Serves both as the clock and as the run loop in the Platform below, so timers and "now" share
  // one virtual time.
  testing::VirtualRunLoop runLoop{kStart};
  testing::FakeBundle bundle;
  testing::FakeFileManager fileManager;
  testing::FakeUserDefaults userDefaults;
  testing::FakeServiceManagement serviceManagement;
  testing::FakeUpdater updater;
  // Holds references to the fakes declared above it, which are therefore already constructed; a
  // test may change fields such as words.computer before making the delegate.
  Platform platform{.appKit = appKit,
                    .hostingViews = hostingViews,
                    .clock = runLoop,
                    .runLoop = runLoop,
                    .bundle = bundle,
                    .fileManager = fileManager,
                    .userDefaults = userDefaults,
                    .ioKit = recordingIOKit,
                    .serviceManagement = serviceManagement,
                    .updater = updater,
                    .words = sim::EmulatedMacBook::words()};
  std::shared_ptr<AppDelegate> delegate;
};

// ---------------------------------------------------------------------------------------------
// Frames.
// ---------------------------------------------------------------------------------------------

TEST(SMCFrame, EqualityOfReadings) {
  // NaN is used to show that frame equality follows ==, under which NaN equals nothing.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    SMCFrame a;
    SMCFrame b;
    bool isEqual;
  };
  // Frames compare reading by reading: an empty frame differs from one with two absent readings,
  // absent equals absent, +0 equals −0, and NaN equals nothing.
  const Case cases[] = {
      {"empty and empty", {}, {}, true},
      {"empty and two absent", {}, {std::nullopt, std::nullopt}, false},
      {"absent and absent", {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}, true},
      {"absent and present", {std::nullopt, 1.0}, {0.0, 1.0}, false},
      {"same values", {20.5, -300.0}, {20.5, -300.0}, true},
      {"other second value", {20.5, -300.0}, {20.5, -301.0}, false},
      {"+0 and -0", {0.0, -0.0}, {-0.0, 0.0}, true},
      {"NaN and NaN", {nan, 1.0}, {nan, 1.0}, false},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Both argument orders are checked so that equality is shown to be symmetric.
    EXPECT_EQ(framesEqual(testCase.a, testCase.b), testCase.isEqual);
    EXPECT_EQ(framesEqual(testCase.b, testCase.a), testCase.isEqual);
  }
  // Even a frame compared with itself is unequal when it holds NaN, so a NaN reading never matches
  // the last frame.
  const SMCFrame withNaN{nan, nan};
  EXPECT_FALSE(framesEqual(withNaN, withNaN));
}

// ---------------------------------------------------------------------------------------------
// Start.
// ---------------------------------------------------------------------------------------------

TEST(ApplicationEntry, RunsTheDelegateAsAnAccessoryApplication) {
  Shell shell;
  shell.set(charging());
  bool wasLaunchedWhileRunning = false;
  // Runs inside the application's run call; the menu already attached there shows that launching
  // happened while the loop ran.
  shell.appKit.application.whileRunning = [&] {
    wasLaunchedWhileRunning = shell.appKit.lastStatusItem->menu() != nullptr;
  };
  // The policy must be in place before the loop runs, not only by the time it returns.
  std::optional<appkit::ActivationPolicy> policyAtLaunch;
  // Records the activation policy at the moment the updater is created during launch, i.e. before
  // run returns.
  shell.updater.onCreation = [&] { policyAtLaunch = shell.appKit.application.activationPolicy; };
  EXPECT_EQ(applicationMain(shell.platform), 0);
  EXPECT_EQ(shell.appKit.application.runCalls, 1);
  EXPECT_EQ(shell.appKit.application.activationPolicy, appkit::ActivationPolicy::accessory);
  EXPECT_TRUE(wasLaunchedWhileRunning);
  EXPECT_EQ(policyAtLaunch, appkit::ActivationPolicy::accessory);
  // Exactly one status item was requested, with the length −1.
  EXPECT_EQ(shell.appKit.statusItemLengths, std::vector<double>{-1});
}

TEST(ApplicationDelegate, InitialStateBeforeLaunch) {
  Shell shell;
  shell.set(charging());
  const AppDelegate& delegate = shell.make();
  // Before launch both the model and the displayed state are noBattery, and the model's sample has
  // no system power.
  EXPECT_EQ(delegate.model.state(), PowerState::noBattery());
  EXPECT_FALSE(delegate.model.sample().system);
  EXPECT_EQ(delegate.displayedState, PowerState::noBattery());
  EXPECT_EQ(delegate.lastFrame.size(), 0u);
  // The sample, wide and hold times all start at distantPast.
  EXPECT_EQ(delegate.lastSampleTime, foundation::Date::distantPast());
  EXPECT_EQ(delegate.wideUntil, foundation::Date::distantPast());
  EXPECT_EQ(delegate.heldSince, foundation::Date::distantPast());
  EXPECT_FALSE(delegate.shownSymbolName.has_value());
  // No shown sample, held frame or timer yet.
  EXPECT_FALSE(delegate.shownSample || delegate.heldFrame || delegate.timer);
  EXPECT_FALSE(delegate.isMenuOpen);
  EXPECT_EQ(delegate.assistedSamples, 0);
  EXPECT_EQ(delegate.openAtLoginItem->title(), "Open at Login");
  EXPECT_EQ(delegate.openAtLoginItem->action(), "toggleOpenAtLogin");
  // The login item's target is still null; it becomes the delegate during launch.
  EXPECT_EQ(delegate.openAtLoginItem->target(), nullptr);
  // The title font: monospaced digits at the menu bar font's size.
  EXPECT_EQ(delegate.titleFont, shell.appKit.monospacedDigitSystemFont(
                                    shell.appKit.menuBarPointSize, appkit::FontWeight::regular));
  EXPECT_TRUE(delegate.titleFont.isMonospacedDigits);
  // Nothing shown and no panel made before launch.
  EXPECT_TRUE(shell.writes().empty());
  EXPECT_TRUE(shell.hostingViews.made.empty());
  EXPECT_TRUE(shell.updater.creations.empty());
}

TEST(ApplicationDelegate, LaunchSequenceInOrder) {
  Shell shell;
  shell.set(charging());
  // The updater comes after the first refresh and the first poll, with the menu in place.
  bool isUpdaterAfterRefreshAndPoll = false;
  // Checked when the updater is created: the first sample is taken at kStart, exactly one poll
  // timer is added, and the menu is attached.
  shell.updater.onCreation = [&] {
    isUpdaterAfterRefreshAndPoll = shell.delegate->lastSampleTime == foundation::Date(kStart) &&
                                   shell.runLoop.added.size() == 1 &&
                                   shell.appKit.lastStatusItem->menu() != nullptr;
  };
  AppDelegate& delegate = shell.launch();
  EXPECT_TRUE(isUpdaterAfterRefreshAndPoll);

  // Menu attached, button prepared, then the first refresh's title, all before any timer fired.
  EXPECT_NE(shell.appKit.lastStatusItem->menu(), nullptr);
  // The writes start with image position, then font, and the title follows from the first sample.
  ASSERT_GE(shell.writes().size(), 3u);
  EXPECT_EQ(shell.writes()[0].property, ButtonWrite::Property::imagePosition);
  EXPECT_EQ(shell.button().imagePosition(), appkit::ImagePosition::imageLeading);
  EXPECT_EQ(shell.writes()[1].property, ButtonWrite::Property::font);
  // charging() gives 60 W in with 24 W into the battery, so 36 W are shown.
  EXPECT_EQ(shell.button().title(), "36.0 W");  // 60 W in, 24 W of it into the battery
  EXPECT_EQ(delegate.lastSampleTime, foundation::Date(kStart));
  EXPECT_EQ(delegate.openAtLoginItem->target(), &delegate);

  // One poll scheduled 0.05 s on, with its tolerance, in the modes that run while a menu is open.
  ASSERT_EQ(shell.runLoop.added.size(), 1u);
  // Poll interval 0.05 s with a 0.01 s tolerance, in the common mode.
  EXPECT_DOUBLE_EQ(shell.runLoop.added[0].interval, 0.05);
  EXPECT_DOUBLE_EQ(shell.runLoop.added[0].timer->tolerance(), 0.01);
  EXPECT_EQ(shell.runLoop.added[0].mode, foundation::RunLoopMode::common);

  // The updater exists, started because the bundle is in /Applications; the location check is
  // queued, not yet run.
  ASSERT_EQ(shell.updater.creations.size(), 1u);
  // The updater is started because the bundle path lies in /Applications, and the delegate is its
  // user driver delegate.
  EXPECT_TRUE(shell.updater.creations[0].startsUpdater);
  EXPECT_EQ(shell.updater.creations[0].userDriverDelegate, &delegate);
  // Nothing has been read or enumerated yet: the location check is queued, not run.
  EXPECT_TRUE(shell.userDefaults.reads.empty());
  EXPECT_TRUE(shell.fileManager.enumerated.empty());
}

TEST(ApplicationDelegate, UpdaterOutsideApplicationsFolderIsNotStarted) {
  Shell shell;
  shell.set(charging());
  // A bundle outside /Applications: the updater is created but not started.
  shell.bundle.path = "/home/me/Downloads/Corvane.app";
  // With the move prompt suppressed, the check reads this key and shows no alert.
  shell.userDefaults.values["AppLocation.suppressMovePrompt"] = true;
  shell.launch();
  ASSERT_EQ(shell.updater.creations.size(), 1u);
  EXPECT_FALSE(shell.updater.creations[0].startsUpdater);
  // The location check runs once launching has returned, from the main queue.
  EXPECT_TRUE(shell.userDefaults.reads.empty());
  // Runs the queued location check.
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
  // Each case removes one piece of hardware or the button, with everything else left at its
  // defaults.
  const Case cases[] = {
      {"no battery", {.hasBattery = false}, true},
      {"no SMC", {.hasSmc = false}, true},
      {"SMC that can't be opened", {.isSmcOpenFailing = true}, true},
      {"no button", {}, false},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Shell shell(testCase.hardware, testCase.hasButton);
    // The SMC's system power is set to the same 7.5 W as the battery draw, so the title is the
    // same whichever source is read.
    shell.set(onBattery(7.5));
    shell.mac.setReading(sim::EmulatedMacBook::kSystemPowerKey, 7.5);
    AppDelegate& delegate = shell.launch();
    // The full menu of six items is built in every case.
    EXPECT_EQ(shell.menuItems().size(), 6u);
    EXPECT_EQ(delegate.lastSampleTime, foundation::Date(kStart));
    EXPECT_TRUE(delegate.shownSample.has_value());
    // The poll chain runs on: several refreshes within three seconds.
    EXPECT_GE(shell.refreshTimesUntil(3.0).size(), 3u);
    if (testCase.hasButton) {
      // 7.5 W is padded with one figure space.
      EXPECT_EQ(shell.button().title(), kFigureSpace + "7.5 W");
    } else {
      EXPECT_EQ(shell.appKit.lastStatusItem->button(), nullptr);
    }
    // Without a battery, the displayed state stays noBattery and no image is set.
    if (!testCase.hardware.hasBattery) {
      EXPECT_EQ(delegate.displayedState, PowerState::noBattery());
      EXPECT_EQ(shell.button().image(), nullptr);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Refresh cycle: rhythm.
// ---------------------------------------------------------------------------------------------

TEST(RefreshCycle, FirstPollRefreshesAtOnceThenPausesBeforePolling) {
  Shell shell;
  shell.set(charging());
  shell.launch();
  const std::vector<double> times = shell.refreshTimesUntil(5.0);
  ASSERT_GE(times.size(), 5u);
  // The first refresh comes at the first poll, 0.05 s after launch, though the readings have not
  // changed.
  EXPECT_NEAR(times[0], 0.05, 1e-9);
  // With nothing new from the SMC, a refresh every 1.0 to 1.05 s.
  for (std::size_t index = 1; index < times.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_GE(times[index] - times[index - 1], 1.0 - 1e-9);
    EXPECT_LE(times[index] - times[index - 1], 1.05 + 1e-9);
  }
  // Each refresh is followed by a 0.9 s pause, the others by 0.05 s polls.
  const auto& added = shell.runLoop.added;
  ASSERT_GE(added.size(), 4u);
  // Timer sequence: the first poll, the pause after its refresh, then polls again.
  EXPECT_DOUBLE_EQ(added[0].interval, 0.05);
  EXPECT_DOUBLE_EQ(added[1].interval, 0.9);
  EXPECT_DOUBLE_EQ(added[2].interval, 0.05);
  // Every timer uses the same tolerance and mode.
  for (const auto& timer : added) {
    EXPECT_DOUBLE_EQ(timer.timer->tolerance(), 0.01);
    EXPECT_EQ(timer.mode, foundation::RunLoopMode::common);
  }
}

TEST(RefreshCycle, OneSecondRuleAndNewFrames) {
  struct Case {
    const char* name;
    double sinceLastSample;
    bool isFrameChanged;
    bool refreshes;
  };
  // Exactly 1.0 s already counts as a second passed; a changed frame refreshes after only 0.1 s.
  const Case cases[] = {
      {"same frame after 0.99 s", 0.99, false, false},
      {"same frame after exactly 1.0 s", 1.0, false, true},
      {"same frame after 1.5 s", 1.5, false, true},
      {"new frame after 0.1 s", 0.1, true, true},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Shell shell;
    shell.set(charging());
    AppDelegate& delegate = shell.launch();
    // Polling is stopped so that poll runs once, at the test's chosen time.
    shell.stopPolling();
    shell.at(10);
    // charging() reads a 60 W adapter and 24 W / 12 V = 2000 mA, so this frame matches the SMC
    // unless the case changes it.
    delegate.lastFrame = SMCFrame(60.0, 2000.0);  // what the SMC reads now: 60 W, 2 A
    if (testCase.isFrameChanged) {
      // charging(36) raises the current to 3000 mA, so the frame differs from lastFrame.
      shell.set(charging(36));
    }
    // Back-dates the last sample so that the poll sees exactly `sinceLastSample` seconds since it.
    const foundation::Date last = shell.runLoop.now().addingTimeInterval(-testCase.sinceLastSample);
    delegate.lastSampleTime = last;
    delegate.poll();
    EXPECT_EQ(delegate.lastSampleTime != last, testCase.refreshes);
    // A refresh is followed by the 0.9 s pause, no refresh by another 0.05 s poll, and the newest
    // timer becomes the delegate's.
    EXPECT_DOUBLE_EQ(shell.runLoop.added.back().interval, testCase.refreshes ? 0.9 : 0.05);
    EXPECT_EQ(delegate.timer, shell.runLoop.added.back().timer);
  }
}

TEST(RefreshCycle, WithoutSmcRefreshesAboutEverySecond) {
  Shell shell({.hasSmc = false});
  shell.set(onBattery(5));
  shell.launch();
  const std::vector<double> times = shell.refreshTimesUntil(10.0);
  // Without an SMC, refreshes come only from the one-second rule: at least nine in ten seconds,
  // each 1.0 to 1.05 s apart.
  ASSERT_GE(times.size(), 9u);
  for (std::size_t index = 1; index < times.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_GE(times[index] - times[index - 1], 1.0 - 1e-9);
    EXPECT_LE(times[index] - times[index - 1], 1.05 + 1e-9);
  }
}

TEST(RefreshCycle, KeyThatIsNotANumberRefreshesAtEveryPoll) {
  Shell shell;
  shell.set(charging());
  // A float NaN, little-endian, as the SMC's "flt " keys carry it.
  shell.mac.smc().key(sim::EmulatedMacBook::kAdapterPowerKey)->rawBytes =
      std::vector<std::uint8_t>{0x00, 0x00, 0xC0, 0x7F};
  shell.launch();
  const std::vector<double> times = shell.refreshTimesUntil(5.0);
  ASSERT_GE(times.size(), 5u);
  for (std::size_t index = 1; index < times.size(); ++index) {
    SCOPED_TRACE(index);
    // Since a NaN frame never equals the last frame, every poll refreshes, so refreshes are
    // exactly one 0.9 s pause apart.
    EXPECT_NEAR(times[index] - times[index - 1], 0.9, 1e-9);
  }
  // The sample itself treats the reading as absent; the title stays readable.
  EXPECT_EQ(shell.button().title().find("NaN"), std::string::npos);
}

TEST(RefreshCycle, TimerOutlivingTheDelegateDoesNothing) {
  Shell shell;
  shell.set(charging());
  shell.launch();
  // Keeps the timer alive past the delegate.
  const auto timer = shell.delegate->timer;
  const std::size_t reads = shell.recordingIOKit.structCalls.size();
  shell.delegate.reset();
  // Advances past the time the timer was due.
  shell.at(1);
  // The timer is invalid, took no SMC reads, and left no pending timer behind.
  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(shell.recordingIOKit.structCalls.size(), reads);
  EXPECT_EQ(shell.runLoop.pendingTimerCount(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Refresh cycle: the hold after a plug change.
// ---------------------------------------------------------------------------------------------

// Plugged in and shown; then unplugged with the SMC frame unchanged. Refreshes are driven by hand.
struct UnpluggedShell : Shell {
  // Launches while charged, then sets lastFrame to the SMC frame charged() gives (8 W adapter, 0
  // mA), and unplugs only in the registry, so the refresh at 10 s starts a hold.
  UnpluggedShell() {
    set(charged());
    launch();
    stopPolling();
    delegate->lastFrame = SMCFrame(8.0, 0.0);
    Situation unplugged = charged();
    unplugged.isExternal = false;
    set(unplugged);
    // Polling is stopped, so the advance to 10 s fires nothing.
    at(10);
  }
};

TEST(RefreshCycle, HoldKeepsTheShownSampleUntilTwoSecondsPass) {
  struct Case {
    double at;
    bool commits;
  };
  // The hold starts at 10 s and commits at 12.0 s, exactly two seconds on; 11.99 s is still held.
  const Case steps[] = {{10.0, false}, {11.0, false}, {11.99, false}, {12.0, true}};
  UnpluggedShell shell;
  AppDelegate& delegate = *shell.delegate;
  for (const Case& step : steps) {
    SCOPED_TRACE(step.at);
    shell.at(step.at);
    const std::size_t writes = shell.writes().size();
    delegate.refresh();
    // Every refresh, held or not, updates lastSampleTime.
    EXPECT_EQ(delegate.lastSampleTime, shell.runLoop.now());
    EXPECT_EQ(delegate.shownSample->isExternalPowerConnected, !step.commits);
    EXPECT_EQ(delegate.heldFrame.has_value(), !step.commits);
    if (!step.commits) {
      // A held refresh writes nothing to the button and keeps the hold's start time.
      EXPECT_EQ(shell.writes().size(), writes);
      EXPECT_EQ(delegate.heldSince, foundation::Date(kStart + 10));
    }
  }
  // After the commit the displayed state is battery.
  EXPECT_EQ(delegate.displayedState, PowerState::battery());
}

TEST(RefreshCycle, NewFrameEndsTheHoldEarly) {
  UnpluggedShell shell;
  AppDelegate& delegate = *shell.delegate;
  delegate.refresh();
  ASSERT_TRUE(delegate.heldFrame);
  // A poll 0.5 s later sees a new battery current and refreshes, which commits.
  shell.at(10.5);
  // onBattery(9, 100) makes the current round(−9 / 12 * 1000) = −750 mA, so the frame no longer
  // matches (8, 0).
  Situation unplugged = onBattery(9, 100);
  shell.set(unplugged);
  // Only 0.5 s since the last sample, so the one-second rule alone would not refresh; the new
  // frame does.
  delegate.lastSampleTime = shell.runLoop.now().addingTimeInterval(-0.5);
  delegate.poll();
  EXPECT_FALSE(delegate.heldFrame);
  EXPECT_FALSE(delegate.shownSample->isExternalPowerConnected);
}

TEST(RefreshCycle, PluggingBackWithinTheHoldCommitsAtOnce) {
  UnpluggedShell shell;
  AppDelegate& delegate = *shell.delegate;
  delegate.refresh();
  ASSERT_TRUE(delegate.heldFrame);
  // Plugging back makes the registry agree with the shown sample again.
  shell.set(charged());
  shell.at(10.5);
  delegate.refresh();
  // The hold ends at once, without waiting two seconds.
  EXPECT_FALSE(delegate.heldFrame);
  EXPECT_EQ(delegate.shownSample->isExternalPowerConnected, true);
  // A later unplugging starts a new hold, from its own start.
  Situation unplugged = charged();
  unplugged.isExternal = false;
  shell.set(unplugged);
  shell.at(11);
  delegate.refresh();
  // A new hold takes its own start time, 11 s, not the earlier one.
  EXPECT_EQ(delegate.heldSince, foundation::Date(kStart + 11));
}

TEST(RefreshCycle, HeldSamplesCountNeitherForAssistedNorForTheWideTitle) {
  // On battery and shown; then a weak adapter is plugged in while the draw is high, and the
  // SMC frame stays the same: the held samples are assisted and above 99.95 W.
  Shell shell;
  shell.set(onBattery(20, 60));
  AppDelegate& delegate = shell.launch();
  shell.stopPolling();
  // The frame onBattery(20, 60) gives: no adapter reading and round(−20 / 12 * 1000) = −1667 mA.
  delegate.lastFrame = SMCFrame(std::nullopt, std::round(-20 / kVolts * 1000));
  // A 60 W adapter and 60 W from the battery: 120 W drawn.
  Situation weakAdapter = assisted(-60);
  weakAdapter.adapterWatts = 60;
  shell.set(weakAdapter);
  // Three refreshes within two seconds of the hold's start at 10 s, all held.
  for (const double at : {10.0, 11.0, 11.5}) {
    shell.at(at);
    delegate.refresh();
    ASSERT_TRUE(delegate.heldFrame);
  }
  // Held samples neither count as assisted nor open the wide title.
  EXPECT_EQ(delegate.assistedSamples, 0);
  EXPECT_EQ(delegate.wideUntil, foundation::Date::distantPast());
  // The first commit is the first assisted sample: still the previous state.
  shell.at(12);
  delegate.refresh();
  EXPECT_FALSE(delegate.heldFrame);
  // The commit at 12 s counts as the first assisted sample; one is not enough, so battery is still
  // displayed.
  EXPECT_EQ(delegate.assistedSamples, 1);
  EXPECT_EQ(delegate.displayedState, PowerState::battery());
  // The wide title opens for 60 s from the commit: 12 + 60 = 72.
  EXPECT_EQ(delegate.wideUntil, foundation::Date(kStart + 72));
}

TEST(RefreshCycle, PanelGetsTheDisplayedStateNotTheSamplesOwn) {
  Shell shell;
  shell.set(charging());
  AppDelegate& delegate = shell.launch();
  shell.stopPolling();
  // The menu is opened so that committed refreshes reach the panel.
  shell.appKit.openMenu();
  shell.set(assisted());
  delegate.refresh();
  // After one assisted sample the panel's state is the displayed charging(false), though the
  // sample's battery power is negative.
  EXPECT_EQ(delegate.model.state(), PowerState::charging(false));
  EXPECT_LT(delegate.model.sample().battery.value_or(0), 0);
  delegate.refresh();
  // The second assisted sample in a row changes the displayed state and thus the panel's.
  EXPECT_EQ(delegate.model.state(), PowerState::assisted());
}

TEST(RefreshCycle, HeldRefreshWritesNeitherModelNorPanel) {
  UnpluggedShell shell;
  AppDelegate& delegate = *shell.delegate;
  // The refresh inside the opening is held, since the frame is unchanged and the plug changed.
  shell.appKit.openMenu();  // commits nothing new: the refresh inside is held
  ASSERT_TRUE(delegate.heldFrame);
  const std::size_t frames = shell.panelView().frames.size();
  // One frame, written from the shown sample on opening.
  EXPECT_EQ(frames, 1u);  // the shown sample, written on opening
  EXPECT_TRUE(delegate.model.sample().isExternalPowerConnected);
  shell.at(11);
  // Still held at 11 s: no new frame, and the model keeps the plugged-in sample.
  delegate.refresh();
  EXPECT_EQ(shell.panelView().frames.size(), frames);
  EXPECT_TRUE(delegate.model.sample().isExternalPowerConnected);
  shell.at(12);
  // The commit at 12 s writes the model and one more panel frame.
  delegate.refresh();
  EXPECT_EQ(shell.panelView().frames.size(), frames + 1);
  EXPECT_FALSE(delegate.model.sample().isExternalPowerConnected);
}

// ---------------------------------------------------------------------------------------------
// Refresh cycle: the assisted debounce.
// ---------------------------------------------------------------------------------------------

TEST(RefreshCycle, AssistedShowsFromItsSecondSampleInARow) {
  const std::optional<appkit::Color> none;
  const appkit::Color orange = testing::FakeAppKit().orange;
  struct Step {
    const char* name;
    Situation situation;
    PowerState displayed;
    std::optional<appkit::Color> tint;
  };
  // Assisted is displayed from its second consecutive sample; a charging sample in between
  // restarts the count.
  const Step steps[] = {
      {"charged", charged(), PowerState::charged(), none},
      {"first assisted", assisted(), PowerState::charged(), none},
      {"second assisted", assisted(), PowerState::assisted(), orange},
      {"charging", charging(), PowerState::charging(false), none},
      {"assisted again", assisted(), PowerState::charging(false), none},
      {"and again", assisted(), PowerState::assisted(), orange},
      {"a third", assisted(), PowerState::assisted(), orange},
  };
  Shell shell;
  // The first step repeats the launch situation, so its refresh changes nothing.
  shell.set(steps[0].situation);
  AppDelegate& delegate = shell.launch();
  shell.stopPolling();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    shell.set(step.situation);
    delegate.refresh();
    EXPECT_EQ(delegate.displayedState, step.displayed);
    EXPECT_EQ(shell.button().contentTintColor(), step.tint);
  }
  // The tint was written exactly on entering and on leaving, and once more on entering.
  int tintWrites = 0;
  for (const ButtonWrite& write : shell.writes()) {
    tintWrites += write.property == ButtonWrite::Property::tint ? 1 : 0;
  }
  EXPECT_EQ(tintWrites, 3);
}

TEST(RefreshCycle, FirstCommitAssistedKeepsNoBatteryAndShowsNoSymbol) {
  Shell shell;
  // Launching while assisted counts one assisted sample, but the display keeps its initial
  // noBattery, so no image and no tint are shown.
  shell.set(assisted());
  AppDelegate& delegate = shell.launch();
  EXPECT_EQ(delegate.assistedSamples, 1);
  EXPECT_EQ(delegate.displayedState, PowerState::noBattery());
  EXPECT_EQ(shell.button().image(), nullptr);
  EXPECT_EQ(shell.button().title(), "42.0 W");  // 30 W from the adapter, 12 W from the battery
  EXPECT_FALSE(shell.button().contentTintColor());
  // The next commit confirms it.
  shell.at(0.05);
  EXPECT_EQ(delegate.displayedState, PowerState::assisted());
  EXPECT_EQ(shell.button().shownSymbolForTesting(), "battery.50percent");
}

// ---------------------------------------------------------------------------------------------
// Refresh cycle: the wide title.
// ---------------------------------------------------------------------------------------------

TEST(RefreshCycle, WideTitleWindowOpensAt99Point95Watts) {
  struct Case {
    double draw;
    bool opens;
  };
  // The threshold is inclusive: 99.95 W opens the window, 99.94 W does not.
  const Case cases[] = {{99.95, true}, {99.94, false}, {150.0, true}, {12.0, false}};
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.draw);
    Shell shell;
    shell.setExactDraw(testCase.draw);
    AppDelegate& delegate = shell.launch();
    // The window lasts 60 s from the launch sample.
    EXPECT_EQ(delegate.wideUntil,
              testCase.opens ? foundation::Date(kStart + 60) : foundation::Date::distantPast());
  }
}

TEST(RefreshCycle, WideTitlePadsToThreeDigitsForSixtySeconds) {
  Shell shell;
  // 100 W at launch opens the window until 60 s.
  shell.setExactDraw(100);
  AppDelegate& delegate = shell.launch();
  shell.stopPolling();
  // A three-digit value needs no padding.
  EXPECT_EQ(shell.button().title(), "100.0 W");
  struct Step {
    double at;
    double draw;
    std::string title;
  };
  // While the window is open, titles are padded to three digits (5.0 W with two figure spaces);
  // otherwise to two (one figure space); at 131 s, 60 s after the last 150 W reading at 71 s, 12.5
  // W is no longer padded.
  const Step steps[] = {
      {1, 5.0, kFigureSpace + kFigureSpace + "5.0 W"},
      {59.99, 5.0, kFigureSpace + kFigureSpace + "5.0 W"},
      {60, 5.0, kFigureSpace + "5.0 W"},
      // A reading of 150 W every second keeps it open; it closes 60 s after the last.
      {70, 150, "150.0 W"},
      {71, 150, "150.0 W"},
      {72, 12.5, kFigureSpace + "12.5 W"},
      {130.99, 12.5, kFigureSpace + "12.5 W"},
      {131, 12.5, "12.5 W"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at);
    shell.at(step.at);
    shell.setExactDraw(step.draw);
    delegate.refresh();
    EXPECT_EQ(shell.button().title(), step.title);
  }
}

// ---------------------------------------------------------------------------------------------
// Status item.
// ---------------------------------------------------------------------------------------------

TEST(StatusItem, SymbolNames) {
  struct Case {
    PowerState state;
    std::optional<std::int64_t> level;
    std::optional<std::string> name;
  };
  // Battery levels map to 0percent for ≤12, 25 for 13–37, 50 for 38–62, 75 for 63–87 and 100 for
  // ≥88; out-of-range levels clamp, a missing level shows 100percent, and assisted uses the
  // battery symbols.
  const Case cases[] = {
      {PowerState::charging(false), 50, "bolt.fill"},
      {PowerState::charging(true), 5, "bolt.fill"},
      {PowerState::charged(), 100, "powerplug.fill"},
      {PowerState::onHold(), 80, "powerplug.fill"},
      {PowerState::noBattery(), 50, std::nullopt},
      {PowerState::battery(), 12, "battery.0percent"},
      {PowerState::battery(), 13, "battery.25percent"},
      {PowerState::battery(), 37, "battery.25percent"},
      {PowerState::battery(), 38, "battery.50percent"},
      {PowerState::battery(), 62, "battery.50percent"},
      {PowerState::battery(), 63, "battery.75percent"},
      {PowerState::battery(), 87, "battery.75percent"},
      {PowerState::battery(), 88, "battery.100percent"},
      {PowerState::battery(), 250, "battery.100percent"},
      {PowerState::battery(), -5, "battery.0percent"},
      {PowerState::battery(), std::nullopt, "battery.100percent"},
      {PowerState::battery(), std::numeric_limits<std::int64_t>::min(), "battery.0percent"},
      {PowerState::battery(), std::numeric_limits<std::int64_t>::max(), "battery.100percent"},
      {PowerState::assisted(), 30, "battery.25percent"},
  };
  for (const Case& testCase : cases) {
    // A missing level is traced as −1.
    SCOPED_TRACE(testCase.level.value_or(-1));
    EXPECT_EQ(AppDelegate::symbolName(testCase.state, testCase.level), testCase.name);
  }
}

TEST(StatusItem, ImageChangesOnlyWithTheSymbolName) {
  struct Step {
    const char* name;
    Situation situation;
    std::optional<std::string> symbol;
    bool writesImage;
  };
  // The image is written only when the symbol name changes, e.g. on hold keeps charged's plug and
  // fast charging keeps the bolt.
  const Step steps[] = {
      {"charged", charged(), "powerplug.fill", true},
      {"on hold keeps the plug", onHold(), "powerplug.fill", false},
      {"slow charging", charging(2), "bolt.fill", true},
      {"fast charging keeps the bolt", charging(40), "bolt.fill", false},
      {"assisted, first sample", assisted(), "bolt.fill", false},
      {"assisted, confirmed", assisted(), "battery.50percent", true},
  };
  Shell shell;
  // Charger data with a SlowChargingReason of zero is present for every step.
  shell.mac.battery().set(
      "ChargerData",
      iokit::PropertyValue{iokit::PropertyDictionary{{"SlowChargingReason", integer(0)}}});
  shell.set(steps[0].situation);
  AppDelegate& delegate = shell.launch();
  shell.stopPolling();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    shell.set(step.situation);
    // Counts are taken before each refresh so that only that refresh's lookups and writes are
    // compared.
    const std::size_t lookups = shell.appKit.symbolLookups.size();
    const std::size_t writes = shell.writes().size();
    delegate.refresh();
    EXPECT_EQ(shell.button().shownSymbolForTesting(), step.symbol);
    bool wroteImage = false;
    for (std::size_t index = writes; index < shell.writes().size(); ++index) {
      wroteImage |= shell.writes()[index].property == ButtonWrite::Property::image;
    }
    // The first step's refresh repeats the launch situation, so its image expectation is not
    // checked here.
    if (&step != &steps[0]) {
      EXPECT_EQ(wroteImage, step.writesImage);
      // A new image costs four symbol lookups: the symbol and the three references.
      EXPECT_EQ(shell.appKit.symbolLookups.size() - lookups, step.writesImage ? 4u : 0u);
    }
  }
}

// "No symbol" is a value of its own: shown once, then equal to itself; only "never shown" differs
// from it.
TEST(StatusItem, NoSymbolIsWrittenOnceAndThenLeftAlone) {
  struct Case {
    const char* name;
    // Whether the battery reports its level, at launch and at each refresh after it.
    std::vector<bool> hasLevel;
    std::vector<std::string> imageWrites;
  };
  // Each case lists the expected image writes; "none" is the write of no image.
  const Case cases[] = {
      {"no level from launch", {false, false, false, false}, {"none"}},
      {"level lost after launch", {true, false, false, false}, {"battery.50percent", "none"}},
      {"level comes and goes",
       {false, true, false, true},
       {"none", "battery.50percent", "none", "battery.50percent"}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Shell shell;
    // Removes the level after setting the situation, so the battery reports none.
    const auto setLevel = [&](bool hasLevel) {
      shell.set(onBattery(6, 50));
      if (!hasLevel) {
        shell.mac.battery().remove("CurrentCapacity");
      }
    };
    setLevel(testCase.hasLevel.front());
    AppDelegate& delegate = shell.launch();
    shell.stopPolling();
    // One refresh for each entry after the launch one.
    for (std::size_t index = 1; index < testCase.hasLevel.size(); ++index) {
      setLevel(testCase.hasLevel[index]);
      delegate.refresh();
    }
    std::vector<std::string> imageWrites;
    for (const ButtonWrite& write : shell.writes()) {
      if (write.property == ButtonWrite::Property::image) {
        imageWrites.push_back(write.value);
      }
    }
    EXPECT_EQ(imageWrites, testCase.imageWrites);
  }
}

TEST(StatusItem, RefreshThatChangesNothingWritesNothing) {
  Shell shell;
  shell.set(onBattery(9.3, 60));
  AppDelegate& delegate = shell.launch();
  shell.stopPolling();
  // Snapshot of the writes after launch, compared after the next refreshes.
  const std::vector<ButtonWrite> before = shell.writes();
  delegate.refresh();
  // Two refreshes with nothing changed add no writes.
  delegate.refresh();
  EXPECT_EQ(shell.writes().size(), before.size());
  // A font set from elsewhere is put back at the next refresh, and only the font.
  shell.button().currentFont = appkit::Font{"Other", 9};
  delegate.refresh();
  ASSERT_EQ(shell.writes().size(), before.size() + 1);
  EXPECT_EQ(shell.writes().back().property, ButtonWrite::Property::font);
  EXPECT_EQ(shell.button().font(), delegate.titleFont);
}

TEST(StatusItem, AbsentReadingKeepsTheLastTitleButTheFirst) {
  // No SMC and no telemetry yet: there is no reading.
  Shell shell({.hasSmc = false});
  shell.mac.battery().set("ExternalConnected", flag(true));
  shell.mac.battery().set("CurrentCapacity", integer(70));
  AppDelegate& delegate = shell.launch();
  shell.stopPolling();
  // With no reading at the first sample, the title is an en dash padded by two figure spaces.
  EXPECT_EQ(shell.button().title(), kFigureSpace + kFigureSpace + "\u2013 W");

  // System load 12300 from the telemetry is shown as 12.3 W.
  shell.mac.battery().set(
      "PowerTelemetryData",
      iokit::PropertyValue{iokit::PropertyDictionary{{"SystemLoad", integer(12'300)}}});
  delegate.refresh();
  EXPECT_EQ(shell.button().title(), "12.3 W");

  // With the telemetry removed, the last title stays and nothing is written.
  shell.mac.battery().remove("PowerTelemetryData");
  const std::size_t writes = shell.writes().size();
  delegate.refresh();
  EXPECT_EQ(shell.button().title(), "12.3 W");
  EXPECT_EQ(shell.writes().size(), writes);
}

TEST(StatusItem, ImageIsCentredOnTheCanvasOfTheReferenceSymbols) {
  struct Case {
    const char* name;
    std::vector<std::string> missing;
    std::string symbol;
    appkit::Size canvas;
  };
  // At 13 pt: battery 27 × 13, bolt 11 × 16, plug 17 × 15.
  const Case cases[] = {
      {"all references", {}, "bolt.fill", {27, 16}},
      {"no bolt", {"bolt.fill"}, "powerplug.fill", {27, 15}},
      {"no battery", {"battery.100percent"}, "bolt.fill", {17, 16}},
      {"no reference at all",
       {"battery.100percent", "bolt.fill", "powerplug.fill"},
       "battery.25percent",
       {0, 0}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Shell shell;
    for (const std::string& name : testCase.missing) {
      shell.appKit.symbols.erase(name);
    }
    AppDelegate& delegate = shell.make();
    // statusImage works before launch, on a made delegate.
    const auto image = delegate.statusImage(testCase.symbol);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), testCase.canvas);
    // The image is a template and not flipped.
    EXPECT_TRUE(image->isTemplate());
    const auto& drawn = static_cast<testing::FakeImage&>(*image);
    EXPECT_FALSE(drawn.isFlipped);
    // Clears the log so that only this drawing is recorded.
    shell.appKit.drawLog.clear();
    EXPECT_TRUE(drawn.drawForTesting());
    ASSERT_EQ(shell.appKit.drawLog.size(), 1u);
    const appkit::Size symbol = shell.appKit.symbols.at(testCase.symbol);
    // The symbol is centred, e.g. the bolt at 11 × 16 in 27 × 16 is drawn at ((27 − 11) / 2, 0) =
    // (8, 0).
    const appkit::Rect expected{{(testCase.canvas.width - symbol.width) * 0.5,
                                 (testCase.canvas.height - symbol.height) * 0.5},
                                symbol};
    EXPECT_EQ(shell.appKit.drawLog[0].first, testCase.symbol);
    EXPECT_EQ(shell.appKit.drawLog[0].second, expected);
  }
}

TEST(StatusItem, SymbolsFollowTheTitleFontSize) {
  Shell shell;
  shell.appKit.menuBarPointSize = 26;
  AppDelegate& delegate = shell.make();
  const auto image = delegate.statusImage("powerplug.fill");
  ASSERT_NE(image, nullptr);
  // At 26 pt the 13 pt sizes double: battery width 54 and bolt height 32.
  EXPECT_EQ(image->size(), (appkit::Size{54, 32}));
}

TEST(StatusItem, UnknownSymbolShowsNoImageAndIsNotLookedUpAgain) {
  Shell shell;
  // Without this symbol, the level of 50 has no image.
  shell.appKit.symbols.erase("battery.50percent");
  shell.set(onBattery(6, 50));
  AppDelegate& delegate = shell.launch();
  shell.stopPolling();
  EXPECT_EQ(shell.button().image(), nullptr);
  // The missing symbol's name is still recorded as shown, so it is not looked up again.
  ASSERT_TRUE(delegate.shownSymbolName.has_value());
  EXPECT_EQ(*delegate.shownSymbolName, "battery.50percent");
  const std::size_t lookups = shell.appKit.symbolLookups.size();
  delegate.refresh();
  // The refresh makes no lookups for the same name.
  EXPECT_EQ(shell.appKit.symbolLookups.size(), lookups);
  // Level 20 maps to battery.25percent, a new name that is looked up and shown.
  shell.set(onBattery(6, 20));
  delegate.refresh();
  EXPECT_EQ(shell.button().shownSymbolForTesting(), "battery.25percent");
}

// ---------------------------------------------------------------------------------------------
// Status menu.
// ---------------------------------------------------------------------------------------------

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
  // Panel item, separator, Open at Login, Check for Updates, separator, Quit; Quit has no target
  // and is bound to q.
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
  // The first item's view is the panel, and only one hosting view is made.
  EXPECT_EQ(items[0]->view(), delegate.panel());
  EXPECT_EQ(items[2], delegate.openAtLoginItem);
  EXPECT_EQ(shell.appKit.lastStatusItem->menu()->delegate(), &delegate);
  EXPECT_EQ(shell.hostingViews.made.size(), 1u);
}

TEST(StatusMenu, OpeningShowsTheShownSampleThenRefreshesOnce) {
  Shell shell;
  shell.set(charging(24));
  AppDelegate& delegate = shell.launch();
  shell.stopPolling();
  // The readings change after launch, 0.5 s later, with polling stopped.
  shell.set(charging(36));
  shell.at(0.5);
  const std::size_t samples = shell.recordingIOKit.propertyFetches.size();
  std::vector<double> batteryAtEachResize;
  // Records the model's battery power at each resize of the panel.
  shell.panelView().fitting = [&] {
    batteryAtEachResize.push_back(delegate.model.sample().battery.value_or(0));
    return appkit::Size{260, 100};
  };
  shell.appKit.openMenu();
  EXPECT_TRUE(delegate.isMenuOpen);
  // Shown sample first (24 W into the battery), then the one refresh's (36 W).
  ASSERT_EQ(batteryAtEachResize.size(), 2u);
  EXPECT_NEAR(batteryAtEachResize[0], 24, 0.1);
  EXPECT_NEAR(batteryAtEachResize[1], 36, 0.1);
  // The opening's refresh takes a sample at the time of opening.
  EXPECT_EQ(delegate.lastSampleTime, foundation::Date(kStart + 0.5));
  EXPECT_GT(shell.recordingIOKit.propertyFetches.size(), samples);
  EXPECT_EQ(delegate.model.state(), PowerState::charging(false));
  EXPECT_EQ(shell.panelView().frame().size, (appkit::Size{260, 100}));
}

// The program has no word of its own for the computer: the platform names it, the catalog
// translates it.
TEST(StatusMenu, PanelLabelsTheComputerInThePlatformsWord) {
  struct Case {
    const char* locale;
    std::string computer;
    std::string label;
  };
  // The label is the platform's word, translated by the catalog: French gives "Ordinateur", while
  // the German case keeps "Computer".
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
    // Set before launch, since the panel takes the word when it is built.
    shell.platform.words.computer = c.computer;
    shell.set(onBattery(9.3));
    AppDelegate& delegate = shell.launch();
    shell.appKit.openMenu();
    EXPECT_EQ(delegate.model.state(), PowerState::battery());
    ASSERT_EQ(shell.hostingViews.rootViews.size(), 1U);
    const std::vector<PanelItem> content = shell.hostingViews.rootViews[0].content();
    ASSERT_FALSE(content.empty());
    // The panel's first item is a row labelled with the computer.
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
  // While the menu is closed, refreshes write no panel frames and the model keeps no sample.
  shell.at(2);
  EXPECT_TRUE(view.frames.empty());
  EXPECT_FALSE(delegate.model.sample().system);

  shell.appKit.openMenu();
  const std::size_t onOpening = view.frames.size();
  // Each refresh while open writes exactly one frame.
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
  EXPECT_FALSE(delegate.isMenuOpen);
  const std::size_t onClosing = view.frames.size();
  // After closing, refreshes go on but write neither panel frames nor the model, which keeps 30 W.
  shell.set(charging(40));
  EXPECT_GE(shell.refreshTimesUntil(12).size(), 3u);
  EXPECT_EQ(view.frames.size(), onClosing);
  EXPECT_NEAR(delegate.model.sample().battery.value_or(0), 30, 0.1);
}

TEST(StatusMenu, CheckMarkFollowsTheLoginItemStatus) {
  struct Case {
    AppServiceStatus status;
    ControlState state;
    const char* toggleCall;
  };
  // Only enabled checks the item; choosing it unregisters when enabled and registers in every
  // other status.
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
    AppDelegate& delegate = shell.launch();
    // The status is changed after launch and read when the menu opens.
    shell.serviceManagement.service.currentStatus = testCase.status;
    shell.appKit.openMenu();
    EXPECT_EQ(delegate.openAtLoginItem->state(), testCase.state);
    // Choosing it switches the service; the check mark waits for the next opening.
    const int stateWrites = static_cast<FakeMenuItem&>(*delegate.openAtLoginItem).stateWrites;
    // Choosing switches the service but writes no state until the next opening.
    shell.appKit.choose(*delegate.openAtLoginItem);
    EXPECT_EQ(shell.serviceManagement.service.calls, std::vector<std::string>{testCase.toggleCall});
    EXPECT_EQ(static_cast<FakeMenuItem&>(*delegate.openAtLoginItem).stateWrites, stateWrites);
    EXPECT_TRUE(shell.appKit.alertsShown.empty());
  }
}

TEST(StatusMenu, FailedLoginItemChangeShowsTheServiceError) {
  Shell shell;
  shell.set(charging());
  AppDelegate& delegate = shell.launch();
  // An error returned by the service.
  const foundation::Error error{"autostart", 13, "The autostart folder can't be written."};
  shell.serviceManagement.service.failure = error;
  shell.appKit.choose(*delegate.openAtLoginItem);
  ASSERT_EQ(shell.appKit.alertsShown.size(), 1u);
  EXPECT_EQ(shell.appKit.alertsShown[0].error, error);
  // The error is shown as an alert with no extra buttons, and the application is not activated.
  EXPECT_TRUE(shell.appKit.alertsShown[0].buttons.empty());
  EXPECT_EQ(shell.appKit.application.activateCalls, 0);
  shell.appKit.openMenu();
  // After the failure the item stays unchecked on the next opening.
  EXPECT_EQ(delegate.openAtLoginItem->state(), ControlState::off);
}

TEST(StatusMenu, CheckForUpdatesAsksTheUpdaterInsideApplications) {
  Shell shell;
  shell.set(charging());
  AppDelegate& delegate = shell.launch();
  // The fourth item is Check for Updates.
  shell.appKit.choose(*shell.menuItems()[3]);
  ASSERT_EQ(shell.updater.controllers.size(), 1u);
  EXPECT_EQ(shell.updater.controllers[0]->checks, 1);
  EXPECT_TRUE(delegate.supportsGentleScheduledUpdateReminders());
  // The application is activated when the user driver is about to show an update.
  delegate.standardUserDriverWillHandleShowingUpdate(false, {}, {});
  EXPECT_EQ(shell.appKit.application.activateCalls, 1);
}

TEST(StatusMenu, QuitEndsTheApplication) {
  Shell shell;
  shell.set(charging());
  shell.launch();
  EXPECT_EQ(shell.appKit.application.terminateCalls, 0);
  // The sixth item is Quit; choosing it terminates the application.
  shell.appKit.choose(*shell.menuItems()[5]);
  EXPECT_EQ(shell.appKit.application.terminateCalls, 1);
}

// ---------------------------------------------------------------------------------------------
// Cost.
// ---------------------------------------------------------------------------------------------

TEST(RefreshCycle, PollBetweenSamplesReadsTwoKeysAndWritesNothing) {
  Shell shell;
  shell.set(charging());
  AppDelegate& delegate = shell.launch();
  // By 0.5 s the first poll has refreshed, and the pause after it brings the next poll at 0.05 +
  // 0.9 = 0.95 s.
  shell.at(0.5);  // the first poll has refreshed
  const std::size_t calls = shell.recordingIOKit.structCalls.size();
  const std::size_t fetches = shell.recordingIOKit.propertyFetches.size();
  const std::size_t writes = shell.writes().size();
  const foundation::Date last = delegate.lastSampleTime;
  // That poll comes 0.9 s after the last sample with the frame unchanged, so it takes no sample.
  shell.at(0.96);  // one poll, at 0.95 s
  EXPECT_EQ(delegate.lastSampleTime, last);
  // The poll costs exactly two SMC struct calls, fetches no registry property, and writes nothing.
  EXPECT_EQ(shell.recordingIOKit.structCalls.size() - calls, 2u);
  EXPECT_EQ(shell.recordingIOKit.propertyFetches.size(), fetches);
  EXPECT_EQ(shell.writes().size(), writes);
}

}  // namespace
}  // namespace corvane
