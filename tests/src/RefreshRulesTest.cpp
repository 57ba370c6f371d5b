// The refresh cycle's rules on plain values: which poll calls for a sample, the hold after a plug
// change, the assisted debounce and the wide title's window.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "src/RefreshRules.h"

namespace corvane {
namespace {

using foundation::Date;

// A sample in a state: the level and the battery's power decide it.
PowerSample sampleOf(PowerState state, std::optional<double> system = 20.0) {
  PowerSample sample;
  sample.system = system;
  sample.batteryLevel = 50;
  sample.isExternalPowerConnected = state != PowerState::battery();
  if (state == PowerState::assisted()) {
    sample.battery = -10.0;
  } else if (state == PowerState::charging(false)) {
    sample.battery = 20.0;
  } else if (state == PowerState::charged()) {
    sample.battery = 0.0;
    sample.isFullyCharged = true;
  } else if (state == PowerState::battery()) {
    sample.battery = -20.0;
  } else if (state == PowerState::noBattery()) {
    sample.batteryLevel.reset();
  }
  return sample;
}

const SMCFrame kFrame{30.0, -1000.0};
const SMCFrame kOtherFrame{30.0, -1200.0};

TEST(RefreshRules, NothingShownBeforeTheFirstSample) {
  RefreshRules rules;
  EXPECT_FALSE(rules.shownSample());
  EXPECT_EQ(rules.displayedState(), PowerState::noBattery());
  EXPECT_FALSE(rules.isTitleWide(Date(0)));
  EXPECT_FALSE(rules.isHolding());
  EXPECT_EQ(rules.lastSampleTime(), Date::distantPast());
  // Any first frame is new, two failed reads included.
  EXPECT_TRUE(rules.pollCallsForSample(Date(0), SMCFrame(std::nullopt, std::nullopt)));
}

TEST(RefreshRules, PollCallsForASampleOnANewFrameOrASecondAfterTheLastSample) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double at;
    SMCFrame frame;
    bool callsForSample;
  };
  // The last sample at 100 s, with kFrame taken by the poll that called for it.
  const Case cases[] = {
      {"same frame after 0.99 s", 100.99, kFrame, false},
      {"same frame after exactly 1 s", 101.0, kFrame, true},
      {"same frame after 1.5 s", 101.5, kFrame, true},
      {"new frame after 0.05 s", 100.05, kOtherFrame, true},
      {"a reading lost", 100.05, SMCFrame(std::nullopt, -1000.0), true},
      {"a reading that is not a number", 100.05, SMCFrame(nan, -1000.0), true},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    RefreshRules rules;
    ASSERT_TRUE(rules.pollCallsForSample(Date(100), kFrame));
    ASSERT_TRUE(rules.commitSample(Date(100), sampleOf(PowerState::charging(false))));
    EXPECT_EQ(rules.pollCallsForSample(Date(testCase.at), testCase.frame), testCase.callsForSample);
  }
}

TEST(RefreshRules, TheFrameOfAPollThatCalledIsTheOneLaterPollsCompareWith) {
  RefreshRules rules;
  ASSERT_TRUE(rules.pollCallsForSample(Date(100), kFrame));
  ASSERT_TRUE(rules.commitSample(Date(100), sampleOf(PowerState::charging(false))));
  ASSERT_TRUE(rules.pollCallsForSample(Date(100.05), kOtherFrame));
  ASSERT_TRUE(rules.commitSample(Date(100.05), sampleOf(PowerState::charging(false))));
  EXPECT_FALSE(rules.pollCallsForSample(Date(100.1), kOtherFrame));
  EXPECT_TRUE(rules.pollCallsForSample(Date(100.15), kFrame));
}

// Plugged in and shown at 0 s with kFrame; then samples, each after a poll or without one (an
// opening of the menu, which reads no frame).
TEST(RefreshRules, HoldAfterAPlugChange) {
  struct Step {
    double at;
    // The frame of a poll just before the sample; none for a sample without a poll.
    std::optional<SMCFrame> polled;
    bool isExternal;
    bool commits;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"held for two seconds while the frame stays",
       {{10, std::nullopt, false, false},
        {11, kFrame, false, false},
        {11.99, std::nullopt, false, false},
        {12, std::nullopt, false, true}}},
      {"a new frame ends the hold early",
       {{10, std::nullopt, false, false}, {10.5, kOtherFrame, false, true}}},
      {"plugged back within the hold: at once, and a new hold from its own start",
       {{10, std::nullopt, false, false},
        {10.5, std::nullopt, true, true},
        {11, std::nullopt, false, false},
        {12.5, std::nullopt, false, false},
        {13, std::nullopt, false, true}}},
      {"no plug change, no hold", {{10, std::nullopt, true, true}}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    RefreshRules rules;
    ASSERT_TRUE(rules.pollCallsForSample(Date(0), kFrame));
    ASSERT_TRUE(rules.commitSample(Date(0), sampleOf(PowerState::charged())));
    for (const Step& step : testCase.steps) {
      SCOPED_TRACE(step.at);
      if (step.polled) {
        ASSERT_TRUE(rules.pollCallsForSample(Date(step.at), *step.polled));
      }
      const PowerSample sample =
          sampleOf(step.isExternal ? PowerState::charged() : PowerState::battery());
      EXPECT_EQ(rules.commitSample(Date(step.at), sample), step.commits);
      EXPECT_EQ(rules.isHolding(), !step.commits);
      EXPECT_EQ(rules.lastSampleTime(), Date(step.at));
      ASSERT_TRUE(rules.shownSample());
      EXPECT_EQ(rules.shownSample()->isExternalPowerConnected,
                step.commits ? step.isExternal : true);
    }
  }
}

TEST(RefreshRules, HeldSamplesCountNeitherForAssistedNorForTheWideTitle) {
  RefreshRules rules;
  ASSERT_TRUE(rules.pollCallsForSample(Date(0), kFrame));
  ASSERT_TRUE(rules.commitSample(Date(0), sampleOf(PowerState::battery())));
  // An adapter that can't keep up plugged in under a draw of 120 W; no poll sees a new frame.
  const PowerSample heavy = sampleOf(PowerState::assisted(), 120.0);
  for (const double at : {10.0, 11.0, 11.5}) {
    SCOPED_TRACE(at);
    EXPECT_FALSE(rules.commitSample(Date(at), heavy));
    EXPECT_EQ(rules.displayedState(), PowerState::battery());
    EXPECT_FALSE(rules.isTitleWide(Date(at)));
  }
  // The first commit is the first assisted sample: still the state before it.
  EXPECT_TRUE(rules.commitSample(Date(12), heavy));
  EXPECT_EQ(rules.displayedState(), PowerState::battery());
  EXPECT_TRUE(rules.isTitleWide(Date(71.99)));
  EXPECT_FALSE(rules.isTitleWide(Date(72)));
  EXPECT_TRUE(rules.commitSample(Date(13), heavy));
  EXPECT_EQ(rules.displayedState(), PowerState::assisted());
}

TEST(RefreshRules, AssistedShowsFromItsSecondCommitInARow) {
  struct Step {
    PowerState sampled;
    PowerState displayed;
  };
  const Step steps[] = {
      {PowerState::assisted(), PowerState::noBattery()},
      {PowerState::assisted(), PowerState::assisted()},
      {PowerState::charging(false), PowerState::charging(false)},
      {PowerState::assisted(), PowerState::charging(false)},
      {PowerState::charged(), PowerState::charged()},
      {PowerState::assisted(), PowerState::charged()},
      {PowerState::assisted(), PowerState::assisted()},
      {PowerState::assisted(), PowerState::assisted()},
  };
  RefreshRules rules;
  double at = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(at);
    ASSERT_TRUE(rules.commitSample(Date(at), sampleOf(step.sampled)));
    EXPECT_EQ(rules.displayedState(), step.displayed);
    at += 1;
  }
}

TEST(RefreshRules, WideTitleForSixtySecondsAfterADrawOf99Point95Watts) {
  struct Case {
    std::optional<double> draw;
    bool opens;
  };
  const Case cases[] = {{99.95, true}, {99.94, false}, {150.0, true}, {std::nullopt, false}};
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.draw.value_or(-1));
    RefreshRules rules;
    ASSERT_TRUE(rules.commitSample(Date(10), sampleOf(PowerState::battery(), testCase.draw)));
    EXPECT_EQ(rules.isTitleWide(Date(10)), testCase.opens);
    EXPECT_EQ(rules.isTitleWide(Date(69.99)), testCase.opens);
    EXPECT_FALSE(rules.isTitleWide(Date(70)));
    // A later small draw neither opens nor closes it.
    ASSERT_TRUE(rules.commitSample(Date(30), sampleOf(PowerState::battery(), 5.0)));
    EXPECT_EQ(rules.isTitleWide(Date(69.99)), testCase.opens);
  }
}

}  // namespace
}  // namespace corvane
