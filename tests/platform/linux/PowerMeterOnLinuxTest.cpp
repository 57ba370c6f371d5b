// The power meter's state and powers from the Linux stand-in: the battery's
// status on the adapter, a voltage of 0, a measured adapter beside the battery.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/LinuxIOKit.h"
#include "src/PowerMeter.h"
#include "src/SMC.h"
#include "tests/platform/linux/LinuxMachine.h"
#include "tests/support/SysfsTrees.h"

namespace corvane::linuxpower::testing {
namespace {

// Each case starts from the adapter-online, charging recording and rewrites only the battery's
// status and power_now, so the adapter stays online and the status picks the state. Battery power
// is 11400 mV times the current derived from power_now (5460000 µW / 11400000 µV ≈ 479 mA), giving
// 5.4606 W, made negative by Discharging. The table pins that Not charging with a nonzero
// power_now gives no battery power at all, while a power_now of 0 gives 0 W.
TEST(LinuxPowerMeter, BatteryStatusOnTheAdapterGivesTheMeterItsState) {
  struct Case {
    const char* name;
    std::string status;
    std::string powerNow;
    std::optional<double> battery;
    PowerState state;
  };
  const Case cases[] = {
      // Charge thresholds: the adapter is online and the battery holds.
      {"not charging", "Not charging", "5460000", std::nullopt, PowerState::onHold()},
      {"not charging, no power", "Not charging", "0", 0.0, PowerState::onHold()},
      {"full, no power", "Full", "0", 0.0, PowerState::charged()},
      {"charging", "Charging", "5460000", 5.4606, PowerState::charging(false)},
      // 11400 mV × -479 mA: the adapter can't keep up.
      {"discharging on the adapter", "Discharging", "5460000", -5.4606, PowerState::assisted()},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // A fresh machine for each case keeps one case's rewritten attributes from reaching the next.
    LinuxMachine machine(ac0Charging());
    machine.set("BAT0", "status", testCase.status);
    machine.set("BAT0", "power_now", testCase.powerNow);
    // The meter is built only after the attributes are rewritten, so its one sample reads this
    // case's values.
    PowerMeter meter(machine.start().iokit());
    const PowerSample sample = meter.sample();
    EXPECT_TRUE(sample.isExternalPowerConnected);
    // Presence is asserted before the value is dereferenced; a failing ASSERT here ends the whole
    // test, so the later cases do not run.
    ASSERT_EQ(sample.battery.has_value(), testCase.battery.has_value());
    if (testCase.battery) {
      EXPECT_NEAR(*sample.battery, *testCase.battery, 1e-9);
    }
    EXPECT_EQ(sample.state(), testCase.state);
  }
}

// Both cases leave the battery without a usable voltage: either zero, or missing with power_now
// also zero. Battery and system power must then be absent rather than 0 W, while the level still
// comes through from capacity as 98.
TEST(LinuxPowerMeter, AVoltageOfZeroGivesNoBatteryPowerRatherThanZeroWatts) {
  struct Case {
    const char* name;
    std::vector<Change> changes;
  };
  const Case cases[] = {
      {"voltage_now 0", {{"BAT0", "voltage_now", "0\n"}}},
      {"no voltage_now, power_now 0",
       {{"BAT0", "voltage_now", kMissing}, {"BAT0", "power_now", "0\n"}}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    LinuxMachine machine(dellDischarging());
    for (const Change& change : testCase.changes) {
      apply(machine, change);
    }
    PowerMeter meter(machine.start().iokit());
    const PowerSample sample = meter.sample();
    EXPECT_EQ(sample.batteryLevel, 98);
    EXPECT_FALSE(sample.battery);
    EXPECT_FALSE(sample.system);
  }
}

// The added online USB supply gives the meter a measured adapter power, and that is what makes the
// system draw computable as adapter minus battery: 10 − 5.257077 = 4.742923 W.
TEST(LinuxPowerMeter, MeasuredAdapterPowerLessTheBatteryIsTheSystemDraw) {
  LinuxMachine machine(dellCharging());
  machine.addSupply(
      "charger",
      {{"type", "USB"}, {"online", "1"}, {"voltage_now", "5000000"}, {"current_now", "2000000"}});
  PowerMeter meter(machine.start().iokit());
  const PowerSample sample = meter.sample();
  // 10 W in, 12729 mV × 413 mA = 5.257077 W into the battery.
  ASSERT_TRUE(sample.adapter && sample.system);
  EXPECT_NEAR(*sample.adapter, 10.0, 1e-9);
  EXPECT_NEAR(*sample.system, 10.0 - 5.257077, 1e-9);
}

}  // namespace
}  // namespace corvane::linuxpower::testing
