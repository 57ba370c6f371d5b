// The application delegate's refresh cycle: when it polls and samples, the hold after a plug
// change, the assisted debounce, the wide title, and what a poll between samples costs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/src/AppDelegateFixture.h"

namespace corvane {
namespace {

using testing::assisted;
using testing::ButtonWrite;
using testing::charged;
using testing::charging;
using testing::kFigureSpace;
using testing::kStart;
using testing::kVolts;
using testing::onBattery;
using testing::Shell;
using testing::Situation;

// ---------------------------------------------------------------------------------------------
// Frames.
// ---------------------------------------------------------------------------------------------

TEST(SMCFrame, EqualityOfReadings) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    SMCFrame a;
    SMCFrame b;
    bool isEqual;
  };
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
    EXPECT_EQ(framesEqual(testCase.a, testCase.b), testCase.isEqual);
    EXPECT_EQ(framesEqual(testCase.b, testCase.a), testCase.isEqual);
  }
  const SMCFrame withNaN{nan, nan};
  EXPECT_FALSE(framesEqual(withNaN, withNaN));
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
  EXPECT_DOUBLE_EQ(added[0].interval, 0.05);
  EXPECT_DOUBLE_EQ(added[1].interval, 0.9);
  EXPECT_DOUBLE_EQ(added[2].interval, 0.05);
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
    shell.launch();
    shell.at(0.5);  // the first poll has taken the frame: 60 W, 2 A
    shell.stopPolling();
    shell.at(10 - testCase.sinceLastSample);
    shell.sampleNow();
    shell.at(10);
    if (testCase.isFrameChanged) {
      shell.set(charging(36));
    }
    const std::size_t samples = shell.samplesTaken();
    const std::size_t added = shell.runLoop.added.size();
    foundation::TimerTarget& target = *shell.delegate;
    target.timerFired(*shell.runLoop.added.back().timer);
    EXPECT_EQ(shell.samplesTaken() - samples, testCase.refreshes ? 1u : 0u);
    // One next poll, and only one.
    ASSERT_EQ(shell.runLoop.added.size(), added + 1);
    EXPECT_DOUBLE_EQ(shell.runLoop.added.back().interval, testCase.refreshes ? 0.9 : 0.05);
    EXPECT_EQ(shell.runLoop.pendingTimerCount(), 1u);
    EXPECT_TRUE(shell.runLoop.added.back().timer->isValid());
  }
}

TEST(RefreshCycle, WithoutSmcRefreshesAboutEverySecond) {
  Shell shell({.hasSmc = false});
  shell.set(onBattery(5));
  shell.launch();
  const std::vector<double> times = shell.refreshTimesUntil(10.0);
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
    EXPECT_NEAR(times[index] - times[index - 1], 0.9, 1e-9);
  }
  // The sample itself treats the reading as absent; the title stays readable.
  EXPECT_EQ(shell.button().title().find("NaN"), std::string::npos);
}

TEST(RefreshCycle, TimerOutlivingTheDelegateDoesNothing) {
  Shell shell;
  shell.set(charging());
  shell.launch();
  const auto timer = shell.runLoop.added.back().timer;
  const std::size_t reads = shell.recordingIOKit.structCalls.size();
  shell.delegate.reset();
  shell.at(1);
  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(shell.recordingIOKit.structCalls.size(), reads);
  EXPECT_EQ(shell.runLoop.pendingTimerCount(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Refresh cycle: the hold after a plug change.
// ---------------------------------------------------------------------------------------------

// Plugged in and shown, the first poll's frame taken (8 W from the adapter, no battery current);
// then unplugged at 10 s with the SMC frame unchanged. Samples are taken by hand.
struct UnpluggedShell : Shell {
  UnpluggedShell() {
    set(charged());
    launch();
    at(0.5);
    stopPolling();
    Situation unplugged = charged();
    unplugged.isExternal = false;
    set(unplugged);
    at(10);
  }
};

TEST(RefreshCycle, HoldKeepsTheShownSampleUntilTwoSecondsPass) {
  struct Case {
    double at;
    bool commits;
  };
  const Case steps[] = {{10.0, false}, {11.0, false}, {11.99, false}, {12.0, true}};
  UnpluggedShell shell;
  const AppDelegate& delegate = *shell.delegate;
  for (const Case& step : steps) {
    SCOPED_TRACE(step.at);
    shell.at(step.at);
    const std::size_t writes = shell.writes().size();
    const std::size_t samples = shell.samplesTaken();
    shell.sampleNow();
    EXPECT_EQ(shell.samplesTaken(), samples + 1);
    // The panel, which the opening wrote, shows the shown sample.
    EXPECT_EQ(delegate.model().sample().isExternalPowerConnected, !step.commits);
    EXPECT_EQ(shell.button().shownSymbolForTesting(),
              step.commits ? "battery.100percent" : "powerplug.fill");
    if (!step.commits) {
      EXPECT_EQ(shell.writes().size(), writes);
    }
  }
  EXPECT_EQ(delegate.model().state(), PowerState::battery());
}

TEST(RefreshCycle, NewFrameEndsTheHoldEarly) {
  UnpluggedShell shell;
  shell.sampleNow();
  ASSERT_EQ(shell.button().shownSymbolForTesting(), "powerplug.fill");
  // A poll 0.5 s later sees a new battery current and refreshes, which commits.
  shell.set(onBattery(9, 100));
  const std::size_t samples = shell.samplesTaken();
  shell.pollAt(10.5);
  EXPECT_EQ(shell.samplesTaken(), samples + 1);
  EXPECT_EQ(shell.button().shownSymbolForTesting(), "battery.100percent");
  EXPECT_EQ(shell.button().title(), kFigureSpace + "9.0 W");
}

TEST(RefreshCycle, PluggingBackWithinTheHoldCommitsAtOnce) {
  UnpluggedShell shell;
  const AppDelegate& delegate = *shell.delegate;
  shell.sampleNow();
  ASSERT_EQ(shell.button().shownSymbolForTesting(), "powerplug.fill");
  shell.set(charged());
  shell.at(10.5);
  shell.sampleNow();
  EXPECT_TRUE(delegate.model().sample().isExternalPowerConnected);
  // A later unplugging starts a new hold, from its own start: held at 12.5 s, which the first
  // hold would have let through, and let through at 13 s.
  Situation unplugged = charged();
  unplugged.isExternal = false;
  shell.set(unplugged);
  for (const double at : {11.0, 12.5}) {
    SCOPED_TRACE(at);
    shell.at(at);
    shell.sampleNow();
    EXPECT_EQ(shell.button().shownSymbolForTesting(), "powerplug.fill");
  }
  shell.at(13);
  shell.sampleNow();
  EXPECT_EQ(shell.button().shownSymbolForTesting(), "battery.100percent");
}

TEST(RefreshCycle, HeldSamplesCountNeitherForAssistedNorForTheWideTitle) {
  // On battery and shown; then a weak adapter is plugged in while the draw is high, and the
  // SMC frame stays the same: the held samples are assisted and above 99.95 W.
  Shell shell;
  shell.set(onBattery(20, 60));
  const AppDelegate& delegate = shell.launch();
  shell.at(0.5);  // the first poll has taken the frame: no adapter, the battery's current
  shell.stopPolling();
  // A 60 W adapter and 60 W from the battery: 120 W drawn. No poll sees the new frame.
  Situation weakAdapter = assisted(-60);
  weakAdapter.adapterWatts = 60;
  shell.set(weakAdapter);
  const std::string title = shell.button().title();
  for (const double at : {10.0, 11.0, 11.5}) {
    SCOPED_TRACE(at);
    shell.at(at);
    shell.sampleNow();
    ASSERT_EQ(shell.button().title(), title) << "held";
  }
  // The first commit is the first assisted sample: still the previous state, untinted.
  shell.at(12);
  shell.sampleNow();
  EXPECT_EQ(shell.button().title(), "120.0 W");
  EXPECT_EQ(delegate.model().state(), PowerState::battery());
  EXPECT_FALSE(shell.button().contentTintColor());
  // The wide title's window runs from the commit: 60 s from 12 s. A small draw still from the
  // adapter that can't keep up, so that no plug change holds it; the second assisted commit tints.
  Situation smallDraw = assisted(-2);
  smallDraw.adapterWatts = 3;
  shell.set(smallDraw);
  shell.at(71.99);
  shell.sampleNow();
  EXPECT_EQ(shell.button().title(), kFigureSpace + kFigureSpace + "5.0 W");
  EXPECT_EQ(shell.button().contentTintColor(), shell.appKit.orange);
  shell.at(72);
  shell.sampleNow();
  EXPECT_EQ(shell.button().title(), kFigureSpace + "5.0 W");
}

TEST(RefreshCycle, PanelGetsTheDisplayedStateNotTheSamplesOwn) {
  Shell shell;
  shell.set(charging());
  const AppDelegate& delegate = shell.launch();
  shell.stopPolling();
  shell.appKit.openMenu();
  shell.set(assisted());
  // The first poll: a frame to take; the second: a second after the first's sample.
  shell.pollAt(1);
  EXPECT_EQ(delegate.model().state(), PowerState::charging(false));
  EXPECT_LT(delegate.model().sample().battery.value_or(0), 0);
  shell.pollAt(2);
  EXPECT_EQ(delegate.model().state(), PowerState::assisted());
}

TEST(RefreshCycle, HeldRefreshWritesNeitherModelNorPanel) {
  UnpluggedShell shell;
  const AppDelegate& delegate = *shell.delegate;
  shell.appKit.openMenu();  // commits nothing new: the refresh inside is held
  ASSERT_EQ(shell.button().shownSymbolForTesting(), "powerplug.fill");
  const std::size_t frames = shell.panelView().frames.size();
  EXPECT_EQ(frames, 1u);  // the shown sample, written on opening
  EXPECT_TRUE(delegate.model().sample().isExternalPowerConnected);
  // Polls a second after the last sample each: held at 11 s, committed at 12 s.
  const std::size_t samples = shell.samplesTaken();
  shell.pollAt(11);
  EXPECT_EQ(shell.samplesTaken(), samples + 1);
  EXPECT_EQ(shell.panelView().frames.size(), frames);
  EXPECT_TRUE(delegate.model().sample().isExternalPowerConnected);
  shell.pollAt(12);
  EXPECT_EQ(shell.samplesTaken(), samples + 2);
  EXPECT_EQ(shell.panelView().frames.size(), frames + 1);
  EXPECT_FALSE(delegate.model().sample().isExternalPowerConnected);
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
  shell.set(steps[0].situation);
  const AppDelegate& delegate = shell.launch();
  shell.stopPolling();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    shell.set(step.situation);
    shell.sampleNow();
    EXPECT_EQ(delegate.model().state(), step.displayed);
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
  shell.set(assisted());
  shell.launch();
  // No battery shows no symbol.
  EXPECT_EQ(shell.button().image(), nullptr);
  EXPECT_EQ(shell.button().title(), "42.0 W");  // 30 W from the adapter, 12 W from the battery
  EXPECT_FALSE(shell.button().contentTintColor());
  // The next commit confirms it.
  shell.at(0.05);
  EXPECT_EQ(shell.button().contentTintColor(), shell.appKit.orange);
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
  const Case cases[] = {{99.95, true}, {99.94, false}, {150.0, true}, {12.0, false}};
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.draw);
    Shell shell;
    shell.setExactDraw(testCase.draw);
    shell.launch();
    shell.stopPolling();
    // A small draw shows three digits' room until 60 s after the launch's sample if it opened.
    shell.setExactDraw(5);
    shell.at(59.99);
    shell.sampleNow();
    EXPECT_EQ(shell.button().title(),
              (testCase.opens ? kFigureSpace + kFigureSpace : kFigureSpace) + "5.0 W");
    shell.at(60);
    shell.sampleNow();
    EXPECT_EQ(shell.button().title(), kFigureSpace + "5.0 W");
  }
}

TEST(RefreshCycle, WideTitlePadsToThreeDigitsForSixtySeconds) {
  Shell shell;
  shell.setExactDraw(100);
  shell.launch();
  shell.stopPolling();
  EXPECT_EQ(shell.button().title(), "100.0 W");
  struct Step {
    double at;
    double draw;
    std::string title;
  };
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
    shell.sampleNow();
    EXPECT_EQ(shell.button().title(), step.title);
  }
}

// ---------------------------------------------------------------------------------------------
// Cost.
// ---------------------------------------------------------------------------------------------

TEST(RefreshCycle, PollBetweenSamplesReadsTwoKeysAndWritesNothing) {
  Shell shell;
  shell.set(charging());
  shell.launch();
  shell.at(0.5);  // the first poll has refreshed
  const std::size_t calls = shell.recordingIOKit.structCalls.size();
  const std::size_t fetches = shell.recordingIOKit.propertyFetches.size();
  const std::size_t writes = shell.writes().size();
  const std::size_t samples = shell.samplesTaken();
  shell.at(0.96);  // one poll, at 0.95 s
  EXPECT_EQ(shell.samplesTaken(), samples);
  EXPECT_EQ(shell.recordingIOKit.structCalls.size() - calls, 2u);
  EXPECT_EQ(shell.recordingIOKit.propertyFetches.size(), fetches);
  EXPECT_EQ(shell.writes().size(), writes);
}

}  // namespace
}  // namespace corvane
