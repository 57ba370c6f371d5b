// Hostile sysfs trees read through the whole stand-in and the power meter:
// every value outside what laptop hardware can report is absent, so that the
// meter's fallbacks apply, and every value at the edge of the possible is kept.
// Expected figures are worked out by hand in each case.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/LinuxIOKit.h"
#include "src/PowerMeter.h"
#include "tests/platform/linux/LinuxMachine.h"
#include "tests/support/SysfsTrees.h"

namespace corvane::linuxpower::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUnsignedMinusOne = "4294967295\n";
constexpr const char* kInt64Max = "9223372036854775807\n";
constexpr const char* kInt64Min = "-9223372036854775808\n";

enum class Base {
  // Dell M7R9677 on battery: 12.6 V, 756 mA (a magnitude) discharging, 98 %, charge units.
  dellDischarging,
  // AC0 online, BAT0 charging in energy units: 5.46 W at 11.4 V, 79 %.
  ac0Charging,
  // Dell PN1VN08 charging 413 mA at 12.729 V, 98 %, beside a USB charger measuring 5 V × 2 A.
  measuringChargerBesideDell,
  // Dell PN1VN08 charging beside a USB-C source with a 20 V × 3.25 A contract.
  contractBesideDell,
  // Dell M7R9677 on battery without voltage_now, beside a psys counter at 1 J.
  energyCounterBesideDell,
};

MachineState machineFor(Base base) {
  switch (base) {
    case Base::dellDischarging:
    case Base::energyCounterBesideDell:
      return recordedState(kDellDischarging, 0, {{"BAT0", {{"type", "Battery"}}}});
    case Base::ac0Charging:
      return recordedState(kAc0Charging);
    case Base::measuringChargerBesideDell:
      return recordedState(kDellCharging, 0,
                           {{"charger",
                             {{"type", "USB"},
                              {"online", "1"},
                              {"voltage_now", "5000000"},
                              {"current_now", "2000000"}}}});
    case Base::contractBesideDell:
      return recordedState(kDellCharging, 0,
                           {{"ucsi",
                             {{"type", "USB"},
                              {"usb_type", "C [PD]"},
                              {"online", "1"},
                              {"voltage_now", "20000000"},
                              {"current_now", "3250000"}}}});
  }
  return {};
}

struct Expected {
  std::optional<double> battery;
  std::optional<double> system;
  std::optional<double> adapter;
  std::optional<std::int64_t> level;
  std::optional<std::int64_t> ratingWatts{};
};

struct Case {
  const char* name;
  Base base;
  // Applied before the stand-in starts.
  std::vector<Change> before;
  // Applied after a first sample, a second before the sample that is checked.
  std::vector<Change> after;
  Expected expected;
  // The psys counter's count at the checked sample.
  const char* energyAfter = nullptr;
};

// "PDTR" travels as a 32-bit float: 100.8 W arrives as 100.800003 W.
void expectNear(const char* field, std::optional<double> actual, std::optional<double> expected) {
  SCOPED_TRACE(field);
  ASSERT_EQ(actual.has_value(), expected.has_value());
  if (actual) {
    EXPECT_NEAR(*actual, *expected, 1e-4);
  }
}

TEST(LinuxPlausibleReadings, ValuesBeyondTheHardwareAreAbsentAndValuesAtItsLimitsKept) {
  // On battery: system = −battery. On the charger: system = adapter − battery.
  constexpr double kDellCharging = 12.729 * 0.413;  // 5.257077 W into the battery
  const Case cases[] = {
      // 12600 mV × −756 mA.
      {"battery as recorded", Base::dellDischarging, {}, {}, {-9.5256, 9.5256, {}, 98}},
      // 2000 mV × −756 mA.
      {"battery voltage at 2 V",
       Base::dellDischarging,
       {{"BAT0", "voltage_now", "2000000\n"}},
       {},
       {-1.512, 1.512, {}, 98}},
      {"battery voltage just below 2 V",
       Base::dellDischarging,
       {{"BAT0", "voltage_now", "1999999\n"}},
       {},
       {{}, {}, {}, 98}},
      // 30000 mV × −756 mA.
      {"battery voltage at 30 V",
       Base::dellDischarging,
       {{"BAT0", "voltage_now", "30000000\n"}},
       {},
       {-22.68, 22.68, {}, 98}},
      {"battery voltage just above 30 V",
       Base::dellDischarging,
       {{"BAT0", "voltage_now", "30000001\n"}},
       {},
       {{}, {}, {}, 98}},
      {"battery voltage an unsigned -1",
       Base::dellDischarging,
       {{"BAT0", "voltage_now", kUnsignedMinusOne}},
       {},
       {{}, {}, {}, 98}},
      {"battery voltage INT64_MAX",
       Base::dellDischarging,
       {{"BAT0", "voltage_now", kInt64Max}},
       {},
       {{}, {}, {}, 98}},
      {"battery voltage INT64_MIN",
       Base::dellDischarging,
       {{"BAT0", "voltage_now", kInt64Min}},
       {},
       {{}, {}, {}, 98}},
      // 2000 mV × −25000 mA: the current at its limit, far from the power's.
      {"battery current at 25 A",
       Base::dellDischarging,
       {{"BAT0", "voltage_now", "2000000\n"}, {"BAT0", "current_now", "25000000\n"}},
       {},
       {-50.0, 50.0, {}, 98}},
      {"battery current just above 25 A",
       Base::dellDischarging,
       {{"BAT0", "voltage_now", "2000000\n"}, {"BAT0", "current_now", "25000001\n"}},
       {},
       {{}, {}, {}, 98}},
      // 12000 mV × −25000 mA = −300 W, the most a battery gives.
      {"battery power at 300 W from voltage and current",
       Base::dellDischarging,
       {{"BAT0", "voltage_now", "12000000\n"}, {"BAT0", "current_now", "25000000\n"}},
       {},
       {-300.0, 300.0, {}, 98}},
      // 12.6 V × 24 A = 302.4 W: each factor plausible, their product not.
      {"battery power above 300 W from voltage and current",
       Base::dellDischarging,
       {{"BAT0", "current_now", "24000000\n"}},
       {},
       {{}, {}, {}, 98}},
      {"battery current an unsigned -1",
       Base::dellDischarging,
       {{"BAT0", "current_now", kUnsignedMinusOne}},
       {},
       {{}, {}, {}, 98}},
      {"battery current INT64_MAX",
       Base::dellDischarging,
       {{"BAT0", "current_now", kInt64Max}},
       {},
       {{}, {}, {}, 98}},
      {"battery current INT64_MIN",
       Base::dellDischarging,
       {{"BAT0", "current_now", kInt64Min}},
       {},
       {{}, {}, {}, 98}},
      // 11400 mV × 479 mA (5460000 µW / 11.4 V = 478.9 mA).
      {"energy-unit battery as recorded", Base::ac0Charging, {}, {}, {5.4606, {}, {}, 79}},
      // 300 W / 15 V = 20000 mA; 15000 mV × 20000 mA.
      {"battery power_now at 300 W",
       Base::ac0Charging,
       {{"BAT0", "voltage_now", "15000000\n"}, {"BAT0", "power_now", "300000000\n"}},
       {},
       {300.0, {}, {}, 79}},
      {"battery power_now just above 300 W",
       Base::ac0Charging,
       {{"BAT0", "voltage_now", "15000000\n"}, {"BAT0", "power_now", "300000001\n"}},
       {},
       {{}, {}, {}, 79}},
      // 285 W / 11.4 V = 25 A would be fine; 296.4 W / 11.4 V = 26 A is not.
      {"battery power_now giving a current above 25 A",
       Base::ac0Charging,
       {{"BAT0", "power_now", "296400000\n"}},
       {},
       {{}, {}, {}, 79}},
      {"battery power_now an unsigned -1",
       Base::ac0Charging,
       {{"BAT0", "power_now", kUnsignedMinusOne}},
       {},
       {{}, {}, {}, 79}},
      {"battery power_now INT64_MAX",
       Base::ac0Charging,
       {{"BAT0", "power_now", kInt64Max}},
       {},
       {{}, {}, {}, 79}},
      {"battery power_now INT64_MIN",
       Base::ac0Charging,
       {{"BAT0", "power_now", kInt64Min}},
       {},
       {{}, {}, {}, 79}},
      // 4723000 / 4804000 µAh = 98.3 %.
      {"capacity an unsigned -1: the charge counters",
       Base::dellDischarging,
       {{"BAT0", "capacity", kUnsignedMinusOne}},
       {},
       {-9.5256, 9.5256, {}, 98}},
      {"capacity an unsigned -1, charge_now too: no level at all",
       Base::dellDischarging,
       {{"BAT0", "capacity", kUnsignedMinusOne}, {"BAT0", "charge_now", kUnsignedMinusOne}},
       {},
       {-9.5256, 9.5256, {}, {}}},
      // 45 Ah is the most a pack holds: 22.5 / 45 Ah = 50 %.
      {"charge counters at 45 Ah",
       Base::dellDischarging,
       {{"BAT0", "capacity", kMissing},
        {"BAT0", "charge_now", "22500000\n"},
        {"BAT0", "charge_full", "45000000\n"}},
       {},
       {-9.5256, 9.5256, {}, 50}},
      {"charge counters above 45 Ah",
       Base::dellDischarging,
       {{"BAT0", "capacity", kMissing},
        {"BAT0", "charge_now", "22500000\n"},
        {"BAT0", "charge_full", "45000001\n"}},
       {},
       {-9.5256, 9.5256, {}, {}}},
      // 160 Wh is the most a pack holds: 80 / 160 Wh = 50 %.
      {"energy counters at 160 Wh",
       Base::ac0Charging,
       {{"BAT0", "capacity", kMissing},
        {"BAT0", "energy_now", "80000000\n"},
        {"BAT0", "energy_full", "160000000\n"}},
       {},
       {5.4606, {}, {}, 50}},
      {"energy counters above 160 Wh",
       Base::ac0Charging,
       {{"BAT0", "capacity", kMissing},
        {"BAT0", "energy_now", "80000000\n"},
        {"BAT0", "energy_full", "160000001\n"}},
       {},
       {5.4606, {}, {}, {}}},
      // 10 W − 5.257077 W.
      {"charger as measured",
       Base::measuringChargerBesideDell,
       {},
       {},
       {kDellCharging, 10.0 - kDellCharging, 10.0, 98}},
      // 50.4 V × 2 A.
      {"charger voltage at 50.4 V",
       Base::measuringChargerBesideDell,
       {{"charger", "voltage_now", "50400000\n"}},
       {},
       {kDellCharging, 100.8 - kDellCharging, 100.8, 98}},
      {"charger voltage just above 50.4 V",
       Base::measuringChargerBesideDell,
       {{"charger", "voltage_now", "50400001\n"}},
       {},
       {kDellCharging, {}, {}, 98}},
      {"charger voltage negative",
       Base::measuringChargerBesideDell,
       {{"charger", "voltage_now", "-5000000\n"}},
       {},
       {kDellCharging, {}, {}, 98}},
      {"charger voltage 0 while online",
       Base::measuringChargerBesideDell,
       {{"charger", "voltage_now", "0\n"}},
       {},
       {kDellCharging, {}, {}, 98}},
      {"charger voltage an unsigned -1",
       Base::measuringChargerBesideDell,
       {{"charger", "voltage_now", kUnsignedMinusOne}},
       {},
       {kDellCharging, {}, {}, 98}},
      // 5 V × 20 A.
      {"charger current at 20 A",
       Base::measuringChargerBesideDell,
       {{"charger", "current_now", "20000000\n"}},
       {},
       {kDellCharging, 100.0 - kDellCharging, 100.0, 98}},
      {"charger current just above 20 A",
       Base::measuringChargerBesideDell,
       {{"charger", "current_now", "20000001\n"}},
       {},
       {kDellCharging, {}, {}, 98}},
      {"charger current negative",
       Base::measuringChargerBesideDell,
       {{"charger", "current_now", "-2000000\n"}},
       {},
       {kDellCharging, {}, {}, 98}},
      {"charger current INT64_MAX",
       Base::measuringChargerBesideDell,
       {{"charger", "current_now", kInt64Max}},
       {},
       {kDellCharging, {}, {}, 98}},
      {"charger current INT64_MIN",
       Base::measuringChargerBesideDell,
       {{"charger", "current_now", kInt64Min}},
       {},
       {kDellCharging, {}, {}, 98}},
      // 25 V × 20 A = 500 W, the most an adapter gives.
      {"charger input at 500 W",
       Base::measuringChargerBesideDell,
       {{"charger", "voltage_now", "25000000\n"}, {"charger", "current_now", "20000000\n"}},
       {},
       {kDellCharging, 500.0 - kDellCharging, 500.0, 98}},
      // 26 V × 20 A = 520 W.
      {"charger input above 500 W",
       Base::measuringChargerBesideDell,
       {{"charger", "voltage_now", "26000000\n"}, {"charger", "current_now", "20000000\n"}},
       {},
       {kDellCharging, {}, {}, 98}},
      // Listed before the driver created its type: looked at again a sample later.
      {"charger type created late",
       Base::measuringChargerBesideDell,
       {{"charger", "type", kMissing}},
       {{"charger", "type", "USB\n"}},
       {kDellCharging, 10.0 - kDellCharging, 10.0, 98}},
      {"charger type torn, then whole",
       Base::measuringChargerBesideDell,
       {{"charger", "type", "US"}},
       {{"charger", "type", "USB\n"}},
       {kDellCharging, 10.0 - kDellCharging, 10.0, 98}},
      {"charger type unreadable for good",
       Base::measuringChargerBesideDell,
       {{"charger", "type", kMissing}},
       {},
       {kDellCharging, {}, {}, 98}},
      // "5000000" may be the start of "50000000".
      {"charger voltage torn",
       Base::measuringChargerBesideDell,
       {{"charger", "voltage_now", "5000000"}},
       {},
       {kDellCharging, {}, {}, 98}},
      {"battery current torn",
       Base::dellDischarging,
       {{"BAT0", "current_now", "756000"}},
       {},
       {{}, {}, {}, 98}},
      {"battery status torn",
       Base::dellDischarging,
       {{"BAT0", "status", "Discharging"}},
       {},
       {{}, {}, {}, 98}},
      // 20 V × 3.25 A.
      {"contract as negotiated", Base::contractBesideDell, {}, {}, {kDellCharging, {}, {}, 98, 65}},
      // USB power delivery's highest contract: 48 V × 5 A.
      {"contract at 48 V and 5 A",
       Base::contractBesideDell,
       {{"ucsi", "voltage_now", "48000000\n"}, {"ucsi", "current_now", "5000000\n"}},
       {},
       {kDellCharging, {}, {}, 98, 240}},
      {"contract voltage an unsigned -1",
       Base::contractBesideDell,
       {{"ucsi", "voltage_now", kUnsignedMinusOne}},
       {},
       {kDellCharging, {}, {}, 98}},
      {"contract current negative",
       Base::contractBesideDell,
       {{"ucsi", "current_now", "-3250000\n"}},
       {},
       {kDellCharging, {}, {}, 98}},
      // No battery power: the system's draw from the counter, 800 J in a second.
      {"energy counter at 800 W",
       Base::energyCounterBesideDell,
       {{"BAT0", "voltage_now", kMissing}},
       {},
       {{}, 800.0, {}, 98},
       "801000000"},
      {"energy counter just above 800 W",
       Base::energyCounterBesideDell,
       {{"BAT0", "voltage_now", kMissing}},
       {},
       {{}, {}, {}, 98},
       "801000001"},
      // Read as a wrap, it would be 262 kJ in a second.
      {"energy counter going back",
       Base::energyCounterBesideDell,
       {{"BAT0", "voltage_now", kMissing}},
       {},
       {{}, {}, {}, 98},
       "500000"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    LinuxMachine machine(machineFor(testCase.base));
    if (testCase.base == Base::energyCounterBesideDell) {
      machine.setZone(
          "intel-rapl:1",
          {{"name", "psys"}, {"energy_uj", "1000000"}, {"max_energy_range_uj", "262143328850"}});
    }
    for (const Change& change : testCase.before) {
      apply(machine, change);
    }
    PowerMeter meter(machine.start().iokit());
    static_cast<void>(meter.sample());
    machine.clock.advance(1s);
    for (const Change& change : testCase.after) {
      apply(machine, change);
    }
    if (testCase.energyAfter != nullptr) {
      machine.setZone("intel-rapl:1", {{"energy_uj", testCase.energyAfter}});
    }
    const PowerSample sample = meter.sample();
    expectNear("battery", sample.battery, testCase.expected.battery);
    expectNear("system", sample.system, testCase.expected.system);
    expectNear("adapter", sample.adapter, testCase.expected.adapter);
    EXPECT_EQ(sample.batteryLevel, testCase.expected.level);
    EXPECT_EQ(sample.adapterRating ? std::optional(sample.adapterRating->watts) : std::nullopt,
              testCase.expected.ratingWatts);
  }
}

TEST(LinuxPlausibleReadings, ASlightlyOverfullBatteryIsFullAndOnlyOneWithoutAnyLevelIsNone) {
  struct OverfullCase {
    const char* name;
    // Dell XPS 15 BAT1 as recorded: Full on the adapter, 100 %, 89210000 of 89210000 µWh, no
    // power reading (so no battery power and no system draw). Else Dell M7R9677 discharging
    // 12600 mV × 756 mA, 98 %, 4723000 of 4804000 µAh: battery −9.5256 W, system 9.5256 W.
    bool isFull;
    std::vector<Change> changes;
    std::optional<std::int64_t> level;
    PowerState state;
  };
  const OverfullCase cases[] = {
      {"full as recorded", true, {}, 100, PowerState::charged()},
      {"capacity 101 %", true, {{"BAT1", "capacity", "101\n"}}, 100, PowerState::charged()},
      {"capacity 110 %", true, {{"BAT1", "capacity", "110\n"}}, 100, PowerState::charged()},
      // 89210000 / 89210000 µWh.
      {"capacity 111 %: the energy ratio",
       true,
       {{"BAT1", "capacity", "111\n"}},
       100,
       PowerState::charged()},
      // 80289000 / 89210000 µWh = 90 %.
      {"capacity absurd, energy sane",
       true,
       {{"BAT1", "capacity", "4294967295\n"}, {"BAT1", "energy_now", "80289000\n"}},
       90,
       PowerState::charged()},
      // 98131000 / 89210000 µWh = 110 %.
      {"no capacity, energy ratio 110 %",
       true,
       {{"BAT1", "capacity", kMissing}, {"BAT1", "energy_now", "98131000\n"}},
       100,
       PowerState::charged()},
      // 98310000 / 89210000 µWh = 110.2 %, rounded to 110.
      {"capacity absurd, energy ratio just over 110 % before rounding",
       true,
       {{"BAT1", "capacity", "250\n"}, {"BAT1", "energy_now", "98310000\n"}},
       100,
       PowerState::charged()},
      // 99100000 / 89210000 µWh = 111 %: no source left, the only way to no battery.
      {"capacity absurd, energy ratio 111 %",
       true,
       {{"BAT1", "capacity", "250\n"}, {"BAT1", "energy_now", "99100000\n"}},
       std::nullopt,
       PowerState::noBattery()},
      {"capacity 101 % on battery",
       false,
       {{"BAT0", "capacity", "101\n"}},
       100,
       PowerState::battery()},
      // 5236000 / 4804000 µAh = 109 %.
      {"capacity absurd, charge ratio 109 % on battery",
       false,
       {{"BAT0", "capacity", "-1\n"}, {"BAT0", "charge_now", "5236000\n"}},
       100,
       PowerState::battery()},
  };
  for (const OverfullCase& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    LinuxMachine machine(testCase.isFull
                             ? recordedState(kXps15Full, 0, {{"BAT1", {{"type", "Battery"}}}})
                             : machineFor(Base::dellDischarging));
    for (const Change& change : testCase.changes) {
      apply(machine, change);
    }
    PowerMeter meter(machine.start().iokit());
    const PowerSample sample = meter.sample();
    EXPECT_EQ(sample.batteryLevel, testCase.level);
    EXPECT_EQ(sample.state(), testCase.state);
    if (testCase.isFull) {
      EXPECT_FALSE(sample.battery);
      EXPECT_FALSE(sample.system);
    } else {
      expectNear("battery", sample.battery, -9.5256);
      expectNear("system", sample.system, 9.5256);
    }
  }
}

}  // namespace
}  // namespace corvane::linuxpower::testing
