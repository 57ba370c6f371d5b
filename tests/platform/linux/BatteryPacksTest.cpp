// Laptops with two system packs (an internal and a removable one) read
// through the stand-in and the power meter as one battery: level from the
// summed contents over the summed capacities, power the sum of the packs'
// signed powers, charging when any pack charges, full when all are. Levels,
// states and powers are worked out by hand in each case.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/LinuxIOKit.h"
#include "platform/linux/PowerSupplySource.h"
#include "src/PowerMeter.h"
#include "tests/platform/linux/LinuxMachine.h"
#include "tests/support/SysfsTrees.h"

namespace corvane::linuxpower::testing {
namespace {

using namespace std::chrono_literals;

// Energy units as ThinkPads report them, without `capacity`, so that levels come from the
// counters: a 24 Wh internal pack and a 72 Wh removable one, both at 12.5 V. On battery: the
// internal pack idle and full, the removable one supplying 10 W; the mains adapter offline.
MachineState twoPacksOnBattery() {
  MachineState state;
  state.supplies["AC"] = {{"type", "Mains"}, {"online", "0"}};
  state.supplies["BAT0"] = {{"type", "Battery"},        {"present", "1"},
                            {"status", "Full"},         {"energy_full", "24000000"},
                            {"energy_now", "24000000"}, {"voltage_now", "12500000"},
                            {"power_now", "0"}};
  state.supplies["BAT1"] = {{"type", "Battery"},        {"present", "1"},
                            {"status", "Discharging"},  {"energy_full", "72000000"},
                            {"energy_now", "33600000"}, {"voltage_now", "12500000"},
                            {"power_now", "10000000"}};
  return state;
}

// The same machine on a USB charger measuring 20 V × 2 A = 40 W.
MachineState twoPacksOnCharger() {
  MachineState state = twoPacksOnBattery();
  state.supplies["charger"] = {
      {"type", "USB"}, {"online", "1"}, {"voltage_now", "20000000"}, {"current_now", "2000000"}};
  return state;
}

struct Expected {
  std::optional<std::int64_t> level;
  PowerState state;
  std::optional<double> battery;
  std::optional<double> system;
};

void expectSample(const PowerSample& sample, const Expected& expected) {
  EXPECT_EQ(sample.batteryLevel, expected.level);
  EXPECT_EQ(sample.state(), expected.state);
  ASSERT_EQ(sample.battery.has_value(), expected.battery.has_value());
  if (expected.battery) {
    EXPECT_NEAR(*sample.battery, *expected.battery, 1e-9);
  }
  ASSERT_EQ(sample.system.has_value(), expected.system.has_value());
  if (expected.system) {
    // "PDTR" travels as a 32-bit float.
    EXPECT_NEAR(*sample.system, *expected.system, 1e-4);
  }
}

TEST(LinuxBatteryPacks, TwoPacksAreOneBatteryToTheMeter) {
  struct Case {
    const char* name;
    bool isOnCharger;
    std::vector<Change> changes;
    Expected expected;
  };
  const Case cases[] = {
      // Level (24 + 33.6) / (24 + 72) Wh = 60 %. BAT0 0 mA; BAT1 10 W / 12.5 V = 800 mA out.
      // Served as 12500 mV × −800 mA = −10 W; on battery the system draws those 10 W.
      {"internal idle and full, removable supplying 10 W",
       false,
       {},
       {60, PowerState::battery(), -10.0, 10.0}},
      // BAT1: 10 W / 11 V = 909.09, so −909 mA, and 11 V × −909 mA = −9.999 W. Mean voltage
      // (12.5 + 11) / 2 = 11.75 V, current −9.999 / 11.75 = −850.98, so −851 mA:
      // 11750 mV × −851 mA = −9.99925 W.
      {"packs at different voltages",
       false,
       {{"BAT1", "voltage_now", "11000000\n"}},
       {60, PowerState::battery(), -9.99925, 9.99925}},
      // Level (14.4 + 43.2) / 96 Wh = 60 %. BAT0 +20 W / 12.5 V = +1600 mA, BAT1 −5 W / 12.5 V
      // = −400 mA: +15 W in all, 12500 mV × 1200 mA. System 40 − 15 = 25 W.
      {"one charging while the other discharges",
       true,
       {{"BAT0", "status", "Charging\n"},
        {"BAT0", "energy_now", "14400000\n"},
        {"BAT0", "power_now", "20000000\n"},
        {"BAT1", "energy_now", "43200000\n"},
        {"BAT1", "power_now", "5000000\n"}},
       {60, PowerState::charging(false), 15.0, 25.0}},
      // Level 96 / 96 Wh; no power either way, so the adapter's 40 W all go to the system.
      {"both full on the charger",
       true,
       {{"BAT1", "status", "Full\n"},
        {"BAT1", "energy_now", "72000000\n"},
        {"BAT1", "power_now", "0\n"}},
       {100, PowerState::charged(), 0.0, 40.0}},
      // Level (24 + 43.2) / 96 Wh = 70 %: held by a charge threshold, not full.
      {"one full, the other held",
       true,
       {{"BAT1", "status", "Not charging\n"},
        {"BAT1", "energy_now", "43200000\n"},
        {"BAT1", "power_now", "0\n"}},
       {70, PowerState::onHold(), 0.0, 40.0}},
      // Each pack and their sum a little over full: (26.4 + 78) / 96 Wh = 108.75 %, a level of 100.
      {"both slightly overfull",
       true,
       {{"BAT0", "energy_now", "26400000\n"},
        {"BAT1", "status", "Full\n"},
        {"BAT1", "energy_now", "78000000\n"},
        {"BAT1", "power_now", "0\n"}},
       {100, PowerState::charged(), 0.0, 40.0}},
      // BAT1 in charge units: the packs are added up in charge. BAT0 1920000 / 1920000 µAh,
      // BAT1 2688000 / 5760000 µAh: 4608000 / 7680000 = 60 %.
      {"both in charge units",
       false,
       {{"BAT0", "energy_now", kMissing},
        {"BAT0", "energy_full", kMissing},
        {"BAT0", "charge_now", "1920000\n"},
        {"BAT0", "charge_full", "1920000\n"},
        {"BAT1", "energy_now", kMissing},
        {"BAT1", "energy_full", kMissing},
        {"BAT1", "charge_now", "2688000\n"},
        {"BAT1", "charge_full", "5760000\n"}},
       {60, PowerState::battery(), -10.0, 10.0}},
      // No power from BAT1: the sum is unknown, so is the battery's power and, on battery
      // without a counter, the system's draw.
      {"the removable pack's power unreadable",
       false,
       {{"BAT1", "power_now", kMissing}},
       {60, PowerState::battery(), std::nullopt, std::nullopt}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    LinuxMachine machine(testCase.isOnCharger ? twoPacksOnCharger() : twoPacksOnBattery());
    for (const Change& change : testCase.changes) {
      apply(machine, change);
    }
    PowerMeter meter(machine.start().iokit());
    expectSample(meter.sample(), testCase.expected);
  }
}

TEST(LinuxBatteryPacks, APackTakenOutBetweenSamplesLeavesTheOtherAsTheBattery) {
  struct Case {
    const char* name;
    std::string pack;
    bool isSlotKept;
    Expected withoutPack;
  };
  const Case cases[] = {
      // BAT0 alone: 24 / 24 Wh, Full, 0 W; on battery the system draws nothing from it.
      {"removable pack taken out", "BAT1", false, {100, PowerState::battery(), 0.0, 0.0}},
      {"removable pack's slot reads present 0",
       "BAT1",
       true,
       {100, PowerState::battery(), 0.0, 0.0}},
      // BAT1 alone: 33.6 / 72 Wh = 46.7 %, 12500 mV × −800 mA.
      {"internal pack taken out", "BAT0", false, {47, PowerState::battery(), -10.0, 10.0}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    LinuxMachine machine(twoPacksOnBattery());
    PowerMeter meter(machine.start().iokit());
    expectSample(meter.sample(), {60, PowerState::battery(), -10.0, 10.0});

    if (testCase.isSlotKept) {
      machine.set(testCase.pack, "present", "0");
    } else {
      machine.removeSupply(testCase.pack);
    }
    machine.clock.advance(1s);
    expectSample(meter.sample(), testCase.withoutPack);

    if (testCase.isSlotKept) {
      machine.set(testCase.pack, "present", "1");
    } else {
      machine.addSupply(testCase.pack, twoPacksOnBattery().supplies.at(testCase.pack));
    }
    machine.clock.advance(1s);
    expectSample(meter.sample(), {60, PowerState::battery(), -10.0, 10.0});
  }
}

TEST(LinuxBatteryPacks, APackChargingIsTheBatteryChargingWhateverTheOtherPackSays) {
  // On battery power as the adapter says, yet a pack charges: from power the adapter supply does
  // not report. Which pack the kernel lists first must not matter.
  struct Case {
    const char* name;
    std::string charging;
    std::string other;
    std::string otherStatus;
  };
  const Case cases[] = {
      {"first pack charging, second one's status undocumented", "BAT0", "BAT1", "Pending\n"},
      {"second pack charging, first one's status undocumented", "BAT1", "BAT0", "Pending\n"},
      {"first pack charging, second one's status unreadable", "BAT0", "BAT1", kRefused},
      {"second pack charging, first one's status unreadable", "BAT1", "BAT0", kRefused},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    LinuxMachine machine(twoPacksOnBattery());
    apply(machine, {testCase.charging, "status", "Charging\n"});
    apply(machine, {testCase.other, "status", testCase.otherStatus});
    PowerSupplySource source(machine.reader, machine.clock.function(), machine.paths());
    EXPECT_EQ(source.batteryStatus(), BatteryStatus::charging);
    EXPECT_EQ(source.isExternalPowerConnected(), true);
  }
}

}  // namespace
}  // namespace corvane::linuxpower::testing
