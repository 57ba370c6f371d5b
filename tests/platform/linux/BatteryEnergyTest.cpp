// The battery's stored energy and charge limit on recorded machines, through the whole stand-in
// and the meter, and the time left they give once the average has settled. Expected values are
// worked out by hand from the recorded numbers.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/Foundation.h"
#include "platform/linux/LinuxIOKit.h"
#include "src/PowerHistory.h"
#include "src/PowerMeter.h"
#include "src/TimeLeft.h"
#include "tests/platform/linux/LinuxMachine.h"
#include "tests/support/SysfsTrees.h"

namespace corvane::linuxpower::testing {
namespace {

using namespace std::chrono_literals;

struct EnergyCase {
  const char* name;
  MachineState state;
  // "AppleRawCurrentCapacity", "AppleRawMaxCapacity" (mAh at the served "Voltage").
  std::optional<std::int64_t> milliampereHours;
  std::optional<std::int64_t> fullMilliampereHours;
  // The meter's energy (Wh).
  std::optional<double> wattHours;
  std::optional<double> fullWattHours;
  // After a steady minute of samples; minutes rounded.
  std::optional<TimeLeft::Direction> direction;
  std::optional<std::int64_t> minutesLeft;
};

std::vector<EnergyCase> energyCases() {
  using Direction = TimeLeft::Direction;
  return {
      {
          // Energy units: 32296000 µWh and 40401000 µWh at 11.4 V are 2833 and 3544 mAh. The
          // battery takes 11400 mV × 479 mA (5460000 µW / 11.4 V) = 5.4606 W; the 8.1054 Wh
          // missing take 89.06 minutes.
          "AC0 charging in energy units",
          ac0Charging(),
          2833,
          3544,
          32.2962,
          40.4016,
          Direction::toFull,
          89,
      },
      {
          // Charge units: 4723 mAh of 4804 at 12.6 V is 59.5098 Wh; 12600 mV × −756 mA is
          // −9.5256 W, which empties it in 374.84 minutes.
          "Dell M7R9677 discharging in charge units",
          dellDischarging(),
          4723,
          4804,
          59.5098,
          60.5304,
          Direction::toEmpty,
          375,
      },
      {
          // 3692 mAh of 3750 at 12.729 V: 0.73828 Wh missing at 12729 mV × 413 mA = 5.2571 W is
          // 8.43 minutes.
          "Dell PN1VN08 charging, nearly full",
          dellCharging(),
          3692,
          3750,
          46.9955,
          47.7338,
          Direction::toFull,
          8,
      },
      {
          // Charge units, 5698 mAh of 7112 at 12.96 V; the recording shows no current, so there
          // is no rate and no time.
          "XPS 15 9550 discharging without a current",
          recordedState(kXps15Discharging, 0,
                        {{"BAT0", {{"type", "Battery"}}}, {"AC", {{"type", "Mains"}}}}),
          5698,
          7112,
          73.8461,
          92.1715,
          std::nullopt,
          std::nullopt,
      },
      {
          // Full at 89.21 Wh, 12.782 V: 6979 mAh; no power reading, no time.
          "XPS 15 full",
          recordedState(kXps15Full, 0, {{"BAT1", {{"type", "Battery"}}}}),
          6979,
          6979,
          89.2058,
          89.2058,
          std::nullopt,
          std::nullopt,
      },
  };
}

std::optional<std::int64_t> integerProperty(LinuxIOKit& stand, const char* name) {
  iokit::IOKit& io = stand.iokit();
  const iokit::ServiceHandle battery = io.getMatchingService("AppleSmartBattery");
  const auto value = io.registryEntryCreateProperty(battery, name);
  io.objectRelease(battery);
  return value ? value->integer() : std::nullopt;
}

TEST(BatteryEnergy, RecordedMachinesGiveTheirStoredEnergyAndTimeLeft) {
  for (const EnergyCase& test : energyCases()) {
    SCOPED_TRACE(test.name);
    LinuxMachine machine(test.state);
    LinuxIOKit& stand = machine.start();
    EXPECT_EQ(integerProperty(stand, "AppleRawCurrentCapacity"), test.milliampereHours);
    EXPECT_EQ(integerProperty(stand, "AppleRawMaxCapacity"), test.fullMilliampereHours);

    PowerMeter meter(stand.iokit());
    const auto energy = meter.batteryEnergy();
    ASSERT_EQ(energy.has_value(), test.wattHours.has_value());
    if (energy) {
      EXPECT_NEAR(energy->wattHours, *test.wattHours, 1e-3);
      EXPECT_NEAR(energy->fullWattHours, *test.fullWattHours, 1e-3);
    }

    // A sample a second for a minute, as the panel's application takes them.
    PowerHistory history;
    for (int second = 0; second <= 60; ++second) {
      machine.clock.advance(1s);
      history.record(foundation::Date(second), meter.sample(), meter.batteryEnergy(),
                     meter.chargeLimit());
    }
    const auto left = history.timeLeft();
    ASSERT_EQ(left.has_value(), test.direction.has_value());
    if (left) {
      EXPECT_EQ(left->direction, *test.direction);
      EXPECT_EQ(std::llround(left->seconds / 60.0), *test.minutesLeft);
    }
  }
}

struct LimitCase {
  const char* name;
  Attributes thresholds;
  std::optional<std::int64_t> limit;
};

TEST(BatteryEnergy, ChargeLimitFromTheThresholds) {
  const std::vector<LimitCase> cases = {
      {"none", {}, std::nullopt},
      {"end threshold", {{"charge_control_end_threshold", "80"}}, 80},
      {"both",
       {{"charge_control_start_threshold", "75"}, {"charge_control_end_threshold", "80"}},
       80},
      // The firmware's defaults: charging from empty to full, no limit.
      {"the defaults",
       {{"charge_control_start_threshold", "0"}, {"charge_control_end_threshold", "100"}},
       std::nullopt},
      {"a start threshold alone",
       {{"charge_control_start_threshold", "60"}, {"charge_control_end_threshold", "100"}},
       60},
      {"a start threshold without an end one", {{"charge_control_start_threshold", "40"}}, 40},
      {"an end threshold out of range", {{"charge_control_end_threshold", "180"}}, std::nullopt},
      {"garbage", {{"charge_control_end_threshold", "eighty"}}, std::nullopt},
  };
  for (const LimitCase& test : cases) {
    SCOPED_TRACE(test.name);
    MachineState state = recordedState(kAc0Charging);
    for (const auto& [attribute, value] : test.thresholds) {
      state.supplies["BAT0"][attribute] = value;
    }
    LinuxMachine machine(state);
    LinuxIOKit& stand = machine.start();
    EXPECT_EQ(integerProperty(stand, "ChargeLimit"), test.limit);
    PowerMeter meter(stand.iokit());
    EXPECT_EQ(meter.chargeLimit(), test.limit);
  }
}

// Two packs are one battery: their energies add up, served at their common voltage.
TEST(BatteryEnergy, PacksAddUp) {
  MachineState state = recordedState(kAc0Charging);
  Attributes second = state.supplies["BAT0"];
  second["energy_now"] = "10000000";
  second["energy_full"] = "20000000";
  state.supplies["BAT1"] = second;
  LinuxMachine machine(state);
  LinuxIOKit& stand = machine.start();
  PowerMeter meter(stand.iokit());
  const auto energy = meter.batteryEnergy();
  ASSERT_TRUE(energy);
  EXPECT_NEAR(energy->wattHours, 42.296, 1e-2);
  EXPECT_NEAR(energy->fullWattHours, 60.401, 1e-2);
}

}  // namespace
}  // namespace corvane::linuxpower::testing
