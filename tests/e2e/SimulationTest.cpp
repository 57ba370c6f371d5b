#include "apps/corvane-simulated/Simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "src/PowerMeter.h"
#include "tests/support/VirtualRunLoop.h"

namespace corvane::apps {
namespace {

std::string readFixture(const std::string& name) {
  std::ifstream file(std::string(CORVANE_FIXTURES_DIR) + "/macos-ioreg/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<sim::ScriptStep> builtInSteps() {
  auto simulation = readSimulation(builtInScript());
  EXPECT_TRUE(std::holds_alternative<std::vector<sim::ScriptStep>>(simulation));
  return std::get<std::vector<sim::ScriptStep>>(simulation);
}

TEST(BuiltInScript, WalksEveryStateInAboutAMinute) {
  const std::vector<sim::ScriptStep> steps = builtInSteps();
  double seconds = 0;
  for (const sim::ScriptStep& step : steps) {
    seconds += step.seconds;
  }
  EXPECT_GE(seconds, 50);
  EXPECT_LE(seconds, 70);

  // Through the program's own meter, as the running executable reads it.
  sim::EmulatedMacBook macBook;
  PowerMeter meter(macBook.iokit());
  std::vector<PowerState> states;
  double widest = 0;
  for (const sim::ScriptStep& step : steps) {
    SCOPED_TRACE(step.label);
    sim::applyStep(step, macBook);
    const PowerSample sample = meter.sample();
    states.push_back(sample.state());
    widest = std::max(widest, sample.system.value_or(0));
    EXPECT_TRUE(sample.system.has_value());
  }
  const std::vector<PowerState> expected = {PowerState::charging(false), PowerState::charging(true),
                                            PowerState::charged(),       PowerState::onHold(),
                                            PowerState::battery(),       PowerState::battery(),
                                            PowerState::assisted(),      PowerState::noBattery()};
  EXPECT_EQ(states, expected);
  EXPECT_GT(widest, 100) << "one step shows the wide title";
}

TEST(BuiltInScript, EachRoundStartsFromTheSameMachine) {
  const std::vector<sim::ScriptStep> steps = builtInSteps();
  sim::EmulatedMacBook macBook;
  PowerMeter meter(macBook.iokit());
  sim::applyStep(steps.front(), macBook);
  const PowerSample first = meter.sample();
  for (const sim::ScriptStep& step : steps) {
    sim::applyStep(step, macBook);
  }
  sim::applyStep(steps.front(), macBook);
  const PowerSample again = meter.sample();
  EXPECT_EQ(again.state(), first.state());
  EXPECT_EQ(again.system, first.system);
  EXPECT_EQ(again.batteryLevel, first.batteryLevel);
  EXPECT_EQ(again.battery, first.battery);
}

TEST(ReadSimulation, RefusesATextThatIsNeitherWithTheScriptsLineAndReason) {
  struct Case {
    std::string text;
    std::size_t line;
  };
  const Case cases[] = {
      {"step 5 fine\nsmc PDTR 3\nsmc XXXX 4\n", 3},
      {"# nothing but a comment\n", 1},
      {"", 1},
      {"step -1 backwards\n", 1},
      {"step 2\nbattery CurrentCapacity 80\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto simulation = readSimulation(c.text);
    ASSERT_TRUE(std::holds_alternative<sim::ScriptError>(simulation));
    EXPECT_EQ(std::get<sim::ScriptError>(simulation).line, c.line);
    EXPECT_FALSE(std::get<sim::ScriptError>(simulation).reason.empty());
  }
}

TEST(ReadSimulation, TakesIoregRecordingsInBothForms) {
  struct Case {
    std::string fixture;
    std::string property;
  };
  const Case cases[] = {
      {"macos-ioreg_m2max-Mac14-6_battery-nothing-plugged_head-excerpt.txt", "CurrentCapacity"},
      {"macos-ioreg_m1pro-MacBookPro18-1_charging-45W_grep-filtered.txt", "CarrierMode"},
      {"macos-ioreg-xml_raycast-15996_on-battery_head-excerpt.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string text = readFixture(c.fixture);
    ASSERT_FALSE(text.empty());
    const auto simulation = readSimulation(text);
    ASSERT_TRUE(std::holds_alternative<Recording>(simulation));
    const auto& properties = std::get<Recording>(simulation).properties;
    EXPECT_FALSE(properties.empty());
    if (!c.property.empty()) {
      EXPECT_TRUE(
          std::any_of(properties.begin(), properties.end(),
                      [&](const iokit::PropertyEntry& entry) { return entry.key == c.property; }));
    }
  }
}

TEST(ScriptPlayer, PlaysEachStepForItsSecondsAndStartsOver) {
  auto simulation = readSimulation(
      "step 2 first\nsmc PSTR 10\nstep 3 second\nsmc PSTR 20\nstep 1 third\nsmc PSTR 30\n");
  auto steps = std::get<std::vector<sim::ScriptStep>>(simulation);
  corvane::testing::VirtualRunLoop loop;
  sim::EmulatedMacBook macBook;
  const auto player = std::make_shared<ScriptPlayer>(steps, macBook, loop);
  player->start();
  const auto reading = [&] { return macBook.reading(sim::EmulatedMacBook::kSystemPowerKey); };
  EXPECT_EQ(reading(), 10);
  loop.advance(1.9);
  EXPECT_EQ(reading(), 10);
  loop.advance(0.1);
  EXPECT_EQ(reading(), 20);
  loop.advance(3);
  EXPECT_EQ(reading(), 30);
  EXPECT_EQ(player->currentStep(), 2U);
  loop.advance(1);
  EXPECT_EQ(reading(), 10);
  EXPECT_EQ(player->currentStep(), 0U);
  EXPECT_EQ(loop.pendingTimerCount(), 1U);
  // Each timer is a common-mode one: the script plays on while a menu is open.
  for (const auto& added : loop.added) {
    EXPECT_EQ(added.mode, foundation::RunLoopMode::common);
  }
}

}  // namespace
}  // namespace corvane::apps
