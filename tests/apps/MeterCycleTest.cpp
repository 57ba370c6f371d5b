// corvane-meter's rhythm on virtual time: when it samples, when a change shows, what a plug
// change and the assisted state do to its lines, and when a one-shot reading is complete.

#include "apps/corvane-meter/MeterCycle.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/corvane-meter/MeterOutput.h"
#include "tests/apps/MeterMachine.h"
#include "tests/platform/linux/LinuxMachine.h"

namespace corvane::meter {
namespace {

using linuxpower::testing::MachineState;
using testing::MeterMachine;

constexpr double kStart = 1000.0;
// Virtual time adds up in floating point: instants are compared to within this.
constexpr double kSlack = 1e-6;

// A battery in charge units whose current's direction comes from its status, beside a mains
// adapter that measures nothing.
MachineState laptop(const std::string& online, const std::string& status,
                    const std::string& microamperes) {
  MachineState state;
  state.supplies["AC"] = {{"type", "Mains"}, {"online", online}};
  state.supplies["BAT0"] = {{"type", "Battery"},
                            {"present", "1"},
                            {"status", status},
                            {"capacity", "50"},
                            {"voltage_now", "12000000"}};
  if (!microamperes.empty()) {
    state.supplies["BAT0"]["current_now"] = microamperes;
  }
  return state;
}

// On external power from a USB charger that measures its input, 12 W out of the battery.
MachineState measuredAssisted() {
  MachineState state = laptop("1", "Discharging", "1000000");
  state.supplies.erase("AC");
  state.supplies["usb"] = {
      {"type", "USB"}, {"online", "1"}, {"voltage_now", "5000000"}, {"current_now", "2000000"}};
  return state;
}

struct Line {
  double at;
  std::string text;
};

// The lines the program would write, with when.
struct Watched {
  explicit Watched(const MachineState& state) : machine(state) {
    lines = std::make_unique<LinePerChange>(
        machine.meter, machine.loop, machine.loop,
        [](const MeterReading& reading) { return readingJson(reading); },
        [this](const std::string& line) {
          written.push_back({machine.loop.now().secondsSinceBoot() - kStart, line});
          return isWritable;
        });
  }

  MeterMachine machine;
  std::vector<Line> written;
  bool isWritable = true;
  std::unique_ptr<LinePerChange> lines;
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The instants of every committed reading, after start.
struct Commits {
  explicit Commits(MeterMachine& machine)
      : cycle(std::make_shared<MeterCycle>(machine.meter, machine.loop, machine.loop,
                                           [this, &machine](const MeterReading& /*reading*/) {
                                             at.push_back(machine.loop.now().secondsSinceBoot() -
                                                          kStart);
                                             return true;
                                           })) {
    cycle->start();
  }

  std::vector<double> at;
  std::shared_ptr<MeterCycle> cycle;
};

TEST(MeterCycle, SamplesAtThePanelsRhythm) {
  MeterMachine machine(laptop("0", "Discharging", "1000000"));
  Commits commits(machine);
  machine.loop.advance(10.0);
  // At start and at the first poll, then, while the SMC frame stays the same, at the first poll
  // a second or more after the last: 1.0 to 1.05 s apart.
  ASSERT_GE(commits.at.size(), 10U);
  EXPECT_NEAR(commits.at[0], 0.0, kSlack);
  EXPECT_NEAR(commits.at[1], 0.05, kSlack);
  for (std::size_t index = 2; index < commits.at.size(); ++index) {
    const double gap = commits.at[index] - commits.at[index - 1];
    EXPECT_GE(gap, 1.0 - kSlack) << index;
    EXPECT_LE(gap, 1.05 + kSlack) << index;
  }
}

TEST(MeterCycle, AChangedFrameIsSampledAtTheFirstPollAfterThePause) {
  MeterMachine machine(laptop("0", "Discharging", "1000000"));
  Commits commits(machine);
  machine.loop.advanceTo(kStart + 1.5);
  const double last = commits.at.back();
  machine.machine.set("BAT0", "current_now", "2000000");
  machine.loop.advanceTo(kStart + 2.5);
  ASSERT_GE(commits.at.size(), 2U);
  EXPECT_NEAR(commits.at[commits.at.size() - 2], last, kSlack);
  EXPECT_NEAR(commits.at.back(), last + 0.9, kSlack);
}

TEST(MeterCycle, OneLinePerChangeAndNoneWhileNothingChanges) {
  Watched watched(laptop("0", "Discharging", "1000000"));
  watched.machine.loop.advance(10.0);
  ASSERT_EQ(watched.written.size(), 1U);
  EXPECT_NEAR(watched.written[0].at, 0.0, kSlack);
  EXPECT_TRUE(contains(watched.written[0].text, R"("battery_watts":-12,)"));

  watched.machine.machine.set("BAT0", "current_now", "2000000");
  watched.machine.loop.advance(10.0);
  ASSERT_EQ(watched.written.size(), 2U);
  EXPECT_TRUE(contains(watched.written[1].text, R"("battery_watts":-24,)"));
  EXPECT_LE(watched.written[1].at - 10.0, 1.05 + kSlack);
}

TEST(MeterCycle, LinesComeNoCloserThanThePanelsPause) {
  Watched watched(laptop("0", "Discharging", "1000000"));
  // A new current at every poll: the SMC frame changes all the time.
  int microamperes = 1000000;
  for (int step = 0; step < 200; ++step) {
    watched.machine.machine.set("BAT0", "current_now", std::to_string(microamperes += 1000));
    watched.machine.loop.advance(0.05);
  }
  ASSERT_GE(watched.written.size(), 9U);
  // The launch's two refreshes are 0.05 s apart, as the panel's are; after them, 0.9 s at least.
  for (std::size_t index = 2; index < watched.written.size(); ++index) {
    EXPECT_GE(watched.written[index].at - watched.written[index - 1].at, 0.9 - kSlack) << index;
  }
}

// With no current reading, the frame stays the same across the plug change, so the new state
// waits the panel's two seconds.
TEST(MeterCycle, PlugChangeShowsAfterTheHold) {
  Watched watched(laptop("1", "Not charging", ""));
  watched.machine.loop.advanceTo(kStart + 1.5);
  ASSERT_EQ(watched.written.size(), 1U);
  EXPECT_TRUE(contains(watched.written[0].text, R"("state":"on_hold")"));

  watched.machine.machine.set("AC", "online", "0");
  watched.machine.machine.set("BAT0", "status", "Discharging");
  // Refreshes come 1.05 s apart here (SamplesAtThePanelsRhythm): the hold begins at the one at
  // 2.15, the one at 3.2 is dropped, and the one at 4.25 commits.
  watched.machine.loop.advanceTo(kStart + 4.2);
  EXPECT_EQ(watched.written.size(), 1U);
  watched.machine.loop.advanceTo(kStart + 4.3);
  ASSERT_EQ(watched.written.size(), 2U);
  EXPECT_NEAR(watched.written[1].at, 4.25, kSlack);
  EXPECT_TRUE(contains(watched.written[1].text, R"("state":"battery")"));
}

TEST(MeterCycle, AssistedShowsFromItsSecondSampleAndNoLineTellsOfNoBattery) {
  // On external power, 12 W out of the battery.
  Watched watched(laptop("1", "Discharging", "1000000"));
  ASSERT_TRUE(watched.written.empty());
  watched.machine.loop.advanceTo(kStart + 0.06);
  ASSERT_EQ(watched.written.size(), 1U);
  EXPECT_NEAR(watched.written[0].at, 0.05, kSlack);
  EXPECT_TRUE(contains(watched.written[0].text, R"("state":"assisted")"));
}

// 36 Wh left (3 Ah at 12 V) at 12 W: three hours, once the panel's estimate has settled.
TEST(MeterCycle, TimeLeftIsThePanelsEstimateOnceSettled) {
  MachineState state = laptop("0", "Discharging", "1000000");
  state.supplies["BAT0"]["charge_now"] = "3000000";
  state.supplies["BAT0"]["charge_full"] = "6000000";
  Watched watched(state);
  std::vector<MeterReading> readings;
  const auto cycle =
      std::make_shared<MeterCycle>(watched.machine.meter, watched.machine.loop,
                                   watched.machine.loop, [&readings](const MeterReading& reading) {
                                     readings.push_back(reading);
                                     return true;
                                   });
  cycle->start();
  watched.machine.loop.advance(30.0);
  EXPECT_FALSE(readings.back().secondsLeft);
  EXPECT_TRUE(contains(watched.written.back().text, R"("time_left_seconds":null)"));
  watched.machine.loop.advance(60.0);
  ASSERT_TRUE(readings.back().secondsLeft);
  EXPECT_NEAR(*readings.back().secondsLeft, 3 * 3600.0, 1.0);
  EXPECT_TRUE(contains(watched.written.back().text, R"("time_left_seconds":10800})"))
      << watched.written.back().text;
  EXPECT_TRUE(contains(readingText(readings.back(), "Computer"), "Time to Empty\t"))
      << readingText(readings.back(), "Computer");
}

// A row without a value is its label alone.
TEST(MeterCycle, ChargeLimitOnHoldIsARowOfTheText) {
  MachineState state = laptop("1", "Not charging", "");
  state.supplies["BAT0"]["charge_control_end_threshold"] = "80";
  MeterMachine machine(state);
  std::string text;
  const OneReading reading(
      machine.meter, machine.loop, machine.loop,
      [&text](const MeterReading& value) { text = readingText(value, "Computer"); });
  machine.loop.advance(3.0);
  EXPECT_TRUE(contains(text, "Charging On Hold\t50%\nHeld at 80 % by the charge limit\n")) << text;
}

TEST(MeterCycle, AFailedWriteEndsTheCycle) {
  Watched watched(laptop("0", "Discharging", "1000000"));
  ASSERT_EQ(watched.written.size(), 1U);
  watched.isWritable = false;
  watched.machine.machine.set("BAT0", "current_now", "2000000");
  watched.machine.loop.advance(2.0);
  EXPECT_EQ(watched.written.size(), 2U);
  EXPECT_FALSE(watched.lines->isRunning());
  EXPECT_EQ(watched.machine.loop.pendingTimerCount(), 0U);
}

struct OneShotCase {
  const char* name;
  MachineState state;
  // When the reading is complete, after start.
  double completeAt;
  std::string part;
};

TEST(MeterCycle, OneReadingIsCompleteWhenItHasTheDrawOrASecondHasPassed) {
  const std::vector<OneShotCase> cases = {
      {"on battery: the draw is the battery's at once", laptop("0", "Discharging", "1000000"), 0.0,
       R"("system_watts":12,)"},
      {"charging with nothing measuring the draw: the first refresh a second later, then null",
       laptop("1", "Charging", "1000000"), 1.1, R"("system_watts":null,)"},
      {"assisted beside a charger that measures 10 W: the second sample confirms the state",
       measuredAssisted(), 0.05, R"("state":"assisted")"},
  };
  for (const OneShotCase& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    MeterMachine machine(testCase.state);
    std::optional<double> doneAt;
    std::string json;
    const OneReading reading(machine.meter, machine.loop, machine.loop,
                             [&](const MeterReading& value) {
                               doneAt = machine.loop.now().secondsSinceBoot() - kStart;
                               json = readingJson(value);
                             });
    machine.loop.advance(3.0);
    ASSERT_TRUE(doneAt);
    EXPECT_NEAR(*doneAt, testCase.completeAt, kSlack);
    EXPECT_TRUE(contains(json, testCase.part)) << json;
    EXPECT_TRUE(reading.isDone());
    EXPECT_EQ(machine.loop.pendingTimerCount(), 0U);
  }
}

// The platform energy counter's first average needs two readings at least 0.1 s apart: the
// launch's two are 0.05 s apart, so the draw comes with the refresh a second later.
TEST(MeterCycle, OneReadingWaitsForTheEnergyCounter) {
  MeterMachine machine(laptop("1", "Charging", "1000000"),
                       [](linuxpower::testing::LinuxMachine& tree) {
                         linuxpower::testing::withEnergyCounter(tree, 1000000);
                       });
  std::optional<double> doneAt;
  std::string json;
  const OneReading reading(machine.meter, machine.loop, machine.loop,
                           [&](const MeterReading& value) {
                             doneAt = machine.loop.now().secondsSinceBoot() - kStart;
                             json = readingJson(value);
                           });
  machine.loop.advanceTo(kStart + 0.5);
  EXPECT_FALSE(doneAt);
  // 20 J since the first reading.
  machine.machine.setZone("intel-rapl:1", {{"energy_uj", "21000000"}});
  machine.loop.advanceTo(kStart + 3.0);
  ASSERT_TRUE(doneAt);
  EXPECT_NEAR(*doneAt, 1.1, kSlack);
  // 20 J over the 1.1 s since the first reading: the one at 0.05 came too soon to average.
  EXPECT_TRUE(contains(json, R"("system_watts":18.181818,)")) << json;
}

}  // namespace
}  // namespace corvane::meter
