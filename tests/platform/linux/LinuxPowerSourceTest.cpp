// The Linux power source over changing sysfs trees: what is served, bad files,
// the direction of the battery current, external power, adapters, hot plug and
// the platform energy counter. Trees start from the recorded machines.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/LinuxIOKit.h"
#include "platform/linux/PowerSupplySource.h"
#include "src/PowerMeter.h"
#include "src/SMC.h"
#include "tests/platform/linux/LinuxMachine.h"
#include "tests/support/SysfsTrees.h"

namespace corvane::linuxpower::testing {
namespace {

using namespace std::chrono_literals;

// Dell M7R9677: charge units, current_now as a positive magnitude, Discharging, 98 %, 12.6 V.
MachineState dellDischarging() {
  // The supplement writes type Battery on BAT0, so the supply is classed as a battery whatever the
  // recording shows for it.
  return recordedState(kDellDischarging, 0, {{"BAT0", {{"type", "Battery"}}}});
}

// AC0 Mains online, BAT0 in energy units charging at 5.46 W, 11.4 V.
MachineState ac0Charging() {
  return recordedState(kAc0Charging);
}

// Dell PN1VN08: Charging, 413 mA at 12.729 V, 98 %.
MachineState dellCharging() {
  return recordedState(kDellCharging);
}

// The battery readings the registry entry serves, read as one request each would.
struct BatteryReadings {
  std::optional<std::int64_t> level;
  std::optional<BatteryStatus> status;
  std::optional<bool> isExternal;
  std::optional<std::int64_t> millivolts;
  std::optional<std::int64_t> milliamperes;

  // Defaulted equality compares all five optionals, so an absent reading never equals a reading of
  // 0.
  friend bool operator==(const BatteryReadings&, const BatteryReadings&) = default;
};

// Lets a failed EXPECT_EQ show each reading by name instead of raw bytes.
void PrintTo(const BatteryReadings& readings, std::ostream* out) {
  // Takes each optional in turn; a status prints as its underlying number and a bool as 0 or 1.
  auto print = [out](const char* name, auto value) {
    *out << name << "=";
    if (value) {
      *out << static_cast<std::int64_t>(*value);
    } else {
      *out << "absent";
    }
    *out << " ";
  };
  print("level", readings.level);
  print("status", readings.status);
  print("external", readings.isExternal);
  print("mV", readings.millivolts);
  print("mA", readings.milliamperes);
}

BatteryReadings readBattery(LinuxMachine& machine) {
  // Built fresh from the reader, clock and paths at each call, so an edit to the tree shows in the
  // very next readBattery.
  PowerSupplySource source(machine.reader, machine.clock.function(), machine.paths());
  return {source.batteryLevel(), source.batteryStatus(), source.isExternalPowerConnected(),
          source.batteryMillivolts(), source.batteryMilliamperes()};
}

// Each row edits the discharging recording and expects a bad file to give an absent reading, with
// the readings that don't depend on it left as recorded.
TEST(LinuxBatteryReadings, BadFilesReadAsAbsentNeverAsZero) {
  struct Case {
    const char* name;
    std::vector<Change> changes;
    BatteryReadings expected;
  };
  constexpr auto discharging = BatteryStatus::discharging;
  // Expected order is level, status, external power, mV, mA; the baseline -756 is the 756000 µA
  // magnitude made negative by the Discharging status. Capacity 101 is clamped to 100 while 111
  // falls back to the counters; charge_now over charge_full is clamped at 104 % and 110.3 % but
  // absent at 111.2 %, and charge_full 0 gives no level. A status the source can't place also
  // leaves external power and the current's sign unknown.
  const Case cases[] = {
      {"as recorded", {}, {98, discharging, false, 12600, -756}},
      // 4723000 / 4804000 µAh = 98.3 %.
      {"capacity missing: from the charge counters",
       {{"BAT0", "capacity", kMissing}},
       {98, discharging, false, 12600, -756}},
      {"capacity slightly above 100: full",
       {{"BAT0", "capacity", "101\n"}},
       {100, discharging, false, 12600, -756}},
      {"capacity far above 100: from the charge counters",
       {{"BAT0", "capacity", "111\n"}},
       {98, discharging, false, 12600, -756}},
      {"capacity empty, no charge_now",
       {{"BAT0", "capacity", ""}, {"BAT0", "charge_now", kMissing}},
       {std::nullopt, discharging, false, 12600, -756}},
      {"capacity negative, no charge_now",
       {{"BAT0", "capacity", "-5\n"}, {"BAT0", "charge_now", kMissing}},
       {std::nullopt, discharging, false, 12600, -756}},
      {"capacity beyond 64 bits, no charge_now",
       {{"BAT0", "capacity", "18446744073709551616\n"}, {"BAT0", "charge_now", kMissing}},
       {std::nullopt, discharging, false, 12600, -756}},
      {"capacity a directory, no charge_now",
       {{"BAT0", "capacity", kDirectory}, {"BAT0", "charge_now", kMissing}},
       {std::nullopt, discharging, false, 12600, -756}},
      {"capacity unreadable, no charge_now",
       {{"BAT0", "capacity", kRefused}, {"BAT0", "charge_now", kMissing}},
       {std::nullopt, discharging, false, 12600, -756}},
      // 5000000 / 4804000 µAh = 104 %.
      {"capacity missing, charge_now slightly above charge_full: full",
       {{"BAT0", "capacity", kMissing}, {"BAT0", "charge_now", "5000000\n"}},
       {100, discharging, false, 12600, -756}},
      // 5300000 / 4804000 µAh = 110.3 %, 5340000 / 4804000 µAh = 111.2 %.
      {"capacity missing, charge_now a tenth above charge_full: full",
       {{"BAT0", "capacity", kMissing}, {"BAT0", "charge_now", "5300000\n"}},
       {100, discharging, false, 12600, -756}},
      {"capacity missing, charge_now far above charge_full",
       {{"BAT0", "capacity", kMissing}, {"BAT0", "charge_now", "5340000\n"}},
       {std::nullopt, discharging, false, 12600, -756}},
      {"capacity missing, charge_full 0",
       {{"BAT0", "capacity", kMissing}, {"BAT0", "charge_full", "0\n"}},
       {std::nullopt, discharging, false, 12600, -756}},
      {"status undocumented",
       {{"BAT0", "status", "Pending\n"}},
       {98, std::nullopt, std::nullopt, 12600, std::nullopt}},
      {"status missing",
       {{"BAT0", "status", kMissing}},
       {98, std::nullopt, std::nullopt, 12600, std::nullopt}},
      {"status empty",
       {{"BAT0", "status", ""}},
       {98, std::nullopt, std::nullopt, 12600, std::nullopt}},
      {"status unreadable",
       {{"BAT0", "status", kRefused}},
       {98, std::nullopt, std::nullopt, 12600, std::nullopt}},
      {"current_now not a number",
       {{"BAT0", "current_now", "756 mA\n"}},
       {98, discharging, false, 12600, std::nullopt}},
      {"current_now beyond 64 bits",
       {{"BAT0", "current_now", "99999999999999999999\n"}},
       {98, discharging, false, 12600, std::nullopt}},
      {"current_now a directory",
       {{"BAT0", "current_now", kDirectory}},
       {98, discharging, false, 12600, std::nullopt}},
      {"voltage_now missing",
       {{"BAT0", "voltage_now", kMissing}},
       {98, discharging, false, std::nullopt, -756}},
      {"voltage_now negative",
       {{"BAT0", "voltage_now", "-12600000\n"}},
       {98, discharging, false, std::nullopt, -756}},
      {"voltage_now unreadable",
       {{"BAT0", "voltage_now", kRefused}},
       {98, discharging, false, std::nullopt, -756}},
      // A gauge not ready yet: no reading, never 0 V.
      {"voltage_now 0",
       {{"BAT0", "voltage_now", "0\n"}},
       {98, discharging, false, std::nullopt, -756}},
      {"voltage_now below half a millivolt",
       {{"BAT0", "voltage_now", "400\n"}},
       {98, discharging, false, std::nullopt, -756}},
      // 9525600 µW / 756000 µA = 12.6 V.
      {"voltage_now missing: power over current",
       {{"BAT0", "voltage_now", kMissing}, {"BAT0", "power_now", "9525600\n"}},
       {98, discharging, false, 12600, -756}},
      {"voltage_now missing, power_now 0",
       {{"BAT0", "voltage_now", kMissing}, {"BAT0", "power_now", "0\n"}},
       {98, discharging, false, std::nullopt, -756}},
      {"voltage_now missing, power over current below half a millivolt",
       {{"BAT0", "voltage_now", kMissing}, {"BAT0", "power_now", "300\n"}},
       {98, discharging, false, std::nullopt, -756}},
      {"voltage_now missing, power over a current of 0",
       {{"BAT0", "voltage_now", kMissing},
        {"BAT0", "power_now", "9525600\n"},
        {"BAT0", "current_now", "0\n"}},
       {98, discharging, false, std::nullopt, 0}},
  };
  // A fresh machine per row, so edits never carry over between rows.
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    LinuxMachine machine(dellDischarging());
    for (const Change& change : testCase.changes) {
      // Changes apply in row order, so a later change to the same attribute wins.
      apply(machine, change);
    }
    EXPECT_EQ(readBattery(machine), testCase.expected);
  }
}

// Only the milliamperes reading is checked here; the attribute and the status are overwritten on a
// fresh recording for each row.
TEST(LinuxBatteryReadings, CurrentIsPositiveIntoTheBatteryWhateverSignTheDriverUses) {
  struct Case {
    const char* name;
    bool isPowerBattery;
    std::string value;
    std::string status;
    std::optional<std::int64_t> milliamperes;
  };
  // Whatever sign the driver writes, the result is positive while Charging and negative while
  // Discharging; under Full, Not charging or Unknown a nonzero magnitude has no known direction
  // and reads absent, while zero reads 0 under any status. Power rows divide by the recording's
  // 11.4 V: 5460000 / 11400000 = 0.4789 A, rounded to 479 mA.
  const Case cases[] = {
      {"magnitude while discharging", false, "756000", "Discharging", -756},
      {"negative while discharging", false, "-756000", "Discharging", -756},
      {"positive while charging", false, "756000", "Charging", 756},
      {"negative while charging", false, "-756000", "Charging", 756},
      {"magnitude while full", false, "756000", "Full", std::nullopt},
      {"magnitude while not charging", false, "756000", "Not charging", std::nullopt},
      {"magnitude with status unknown", false, "756000", "Unknown", std::nullopt},
      {"zero while full", false, "0", "Full", 0},
      {"zero with an undocumented status", false, "0", "Resting", 0},
      // 5460000 µW / 11400000 µV = 478.9 mA.
      {"power while charging", true, "5460000", "Charging", 479},
      {"negative power while charging", true, "-5460000", "Charging", 479},
      {"power while discharging", true, "5460000", "Discharging", -479},
      {"negative power while discharging", true, "-5460000", "Discharging", -479},
      {"power while not charging", true, "5460000", "Not charging", std::nullopt},
      {"zero power while not charging", true, "0", "Not charging", 0},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Power rows need the recording in energy units, which has power_now; the others use the
    // charge-unit one with current_now.
    LinuxMachine machine(testCase.isPowerBattery ? ac0Charging() : dellDischarging());
    // set adds the trailing newline the kernel writes.
    machine.set("BAT0", testCase.isPowerBattery ? "power_now" : "current_now", testCase.value);
    machine.set("BAT0", "status", testCase.status);
    EXPECT_EQ(readBattery(machine).milliamperes, testCase.milliamperes);
  }
}

TEST(LinuxBatteryReadings, BatteryOfOtherUnitsPutInLaterIsReadInItsUnits) {
  LinuxMachine machine(dellDischarging());
  // With current_now gone and power_now in its place, the battery now reads as one in energy
  // units, and the sign still follows the recorded Discharging status.
  machine.remove("BAT0", "current_now");
  machine.set("BAT0", "power_now", "9525600");
  // 9525600 µW / 12600000 µV = 756 mA.
  EXPECT_EQ(readBattery(machine).milliamperes, -756);
}

// External power is checked over the discharging recording with extra supplies added and the
// battery status overwritten.
TEST(LinuxExternalPower, OnlineSuppliesDecideAndTheStatusOnlyWhenNoneReports) {
  const Attributes mains = {{"type", "Mains"}, {"online", "1"}};
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Attributes>> supplies;
    std::string status;
    std::optional<bool> expected;
  };
  // Read together, the rows give the order: any online supply means true, and so does a Charging
  // status even when every supply is offline; otherwise a supply reporting offline means false.
  // Only when no supply reports does Full or Not charging mean true and Discharging false, leaving
  // Unknown or an undocumented status absent. An online of 2 counts as online, one that can't be
  // parsed counts as no report, and a supply with scope Device is left out.
  const Case cases[] = {
      {"mains online, discharging",
       {{"AC", {{"type", "Mains"}, {"online", "1"}}}},
       "Discharging",
       true},
      {"USB online programmable",
       {{"usb", {{"type", "USB"}, {"online", "2"}}}},
       "Discharging",
       true},
      {"old USB type online",
       {{"usb", {{"type", "USB_DCP"}, {"online", "1"}}}},
       "Discharging",
       true},
      {"USB-C contract online",
       {{"ucsi", {{"type", "USB"}, {"usb_type", "C [PD]"}, {"online", "1"}}}},
       "Discharging",
       true},
      {"mains offline, charging", {{"AC", {{"type", "Mains"}, {"online", "0"}}}}, "Charging", true},
      {"mains offline, full", {{"AC", {{"type", "Mains"}, {"online", "0"}}}}, "Full", false},
      {"mains offline, not charging",
       {{"AC", {{"type", "Mains"}, {"online", "0"}}}},
       "Not charging",
       false},
      {"mains online unreadable, full",
       {{"AC", {{"type", "Mains"}, {"online", "yes"}}}},
       "Full",
       true},
      {"no supply, full", {}, "Full", true},
      {"no supply, not charging", {}, "Not charging", true},
      {"no supply, discharging", {}, "Discharging", false},
      {"no supply, unknown", {}, "Unknown", std::nullopt},
      {"no supply, undocumented", {}, "Resting", std::nullopt},
      {"mains offline, undocumented",
       {{"AC", {{"type", "Mains"}, {"online", "0"}}}},
       "Resting",
       false},
      {"a peripheral's supply online",
       {{"hid-dock", {{"type", "USB"}, {"scope", "Device"}, {"online", "1"}}}},
       "Discharging",
       false},
      {"a wireless charging receiver online",
       {{"wireless", {{"type", "Wireless"}, {"online", "1"}}}},
       "Discharging",
       true},
      {"a wireless charging receiver offline, full",
       {{"wireless", {{"type", "Wireless"}, {"online", "0"}}}},
       "Full",
       false},
      {"a peripheral's wireless receiver online",
       {{"wireless", {{"type", "Wireless"}, {"scope", "Device"}, {"online", "1"}}}},
       "Discharging",
       false},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Supplies are added to the recording's tree before the status is set, and readBattery then
    // reads all of it fresh.
    LinuxMachine machine(dellDischarging());
    for (const auto& [name, attributes] : testCase.supplies) {
      machine.addSupply(name, attributes);
    }
    machine.set("BAT0", "status", testCase.status);
    EXPECT_EQ(readBattery(machine).isExternal, testCase.expected);
  }
}

// The adapter stays online in every row, so the battery status alone moves the meter's state.
TEST(LinuxPowerMeter, BatteryStatusOnTheAdapterGivesTheMeterItsState) {
  struct Case {
    const char* name;
    std::string status;
    std::string powerNow;
    std::optional<double> battery;
    PowerState state;
  };
  // Battery watts are 11.4 V times the milliamperes from power_now, e.g. 11.4 × 0.479 = 5.4606 W;
  // under Not charging a nonzero power has no direction, so no battery power, while zero power
  // gives 0.0 W.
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
    LinuxMachine machine(ac0Charging());
    machine.set("BAT0", "status", testCase.status);
    machine.set("BAT0", "power_now", testCase.powerNow);
    PowerMeter meter(machine.start().iokit());
    const PowerSample sample = meter.sample();
    EXPECT_TRUE(sample.isExternalPowerConnected);
    ASSERT_EQ(sample.battery.has_value(), testCase.battery.has_value());
    if (testCase.battery) {
      EXPECT_NEAR(*sample.battery, *testCase.battery, 1e-9);
    }
    EXPECT_EQ(sample.state(), testCase.state);
  }
}

// With the level still 98, a zero or underivable voltage must leave both battery and system power
// absent, not 0 W.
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

// Discovery happens at start(): the battery entry exists only for a system battery, and the SMC
// only when something it can report is there.
TEST(LinuxDiscovery, ServesABatteryEntryAndAnSmcOnlyForWhatExists) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Attributes>> supplies;
    bool hasBattery;
    bool hasSmc;
    std::optional<std::int64_t> level;
    bool isTypeADirectory = false;
  };
  const Attributes battery = {{"type", "Battery"}, {"present", "1"}, {"capacity", "50"}};
  // Present missing or unparsable still counts as a battery, present 0 does not, scope Device
  // never does, and a supply whose type can't be read is skipped. Mains without measurements gives
  // no SMC, a measuring USB charger gives one without a battery entry, and a USB-C contract alone
  // gives none.
  const Case cases[] = {
      {"nothing", {}, false, false, std::nullopt},
      {"a battery", {{"BAT0", battery}}, true, true, 50},
      {"a battery without present",
       {{"BAT0", {{"type", "Battery"}, {"capacity", "50"}}}},
       true,
       true,
       50},
      {"a battery whose present is garbled",
       {{"BAT0", {{"type", "Battery"}, {"present", "yes"}, {"capacity", "50"}}}},
       true,
       true,
       50},
      {"a battery slot without battery",
       {{"BAT0", {{"type", "Battery"}, {"present", "0"}, {"capacity", "50"}}}},
       false,
       false,
       std::nullopt},
      {"a mouse's battery",
       {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "20"}}}},
       false,
       false,
       std::nullopt},
      {"a mouse's battery before the system battery",
       {{"AAA_mouse", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "20"}}},
        {"BAT0", {{"type", "Battery"}, {"scope", "System"}, {"capacity", "50"}}}},
       true,
       true,
       50},
      // Nothing tells their sizes: the mean of 90 % and 50 %.
      {"two system batteries with percentages only",
       {{"BAT1", {{"type", "Battery"}, {"capacity", "90"}}}, {"BAT0", battery}},
       true,
       true,
       70},
      {"a type that can't be read", {{"BAT0", {{"capacity", "50"}}}}, false, false, std::nullopt},
      {"mains that measures nothing",
       {{"AC", {{"type", "Mains"}, {"online", "1"}}}},
       false,
       false,
       std::nullopt},
      {"a USB charger that measures its input",
       {{"axp20x-usb",
         {{"type", "USB"},
          {"online", "1"},
          {"voltage_now", "5000000"},
          {"current_now", "500000"}}}},
       false,
       true,
       std::nullopt},
      {"a USB-C port's contract",
       {{"ucsi-source-psy-USBC000:001",
         {{"type", "USB"},
          {"usb_type", "[C] PD PD_PPS"},
          {"online", "1"},
          {"voltage_now", "20000000"},
          {"current_now", "3250000"}}}},
       false,
       false,
       std::nullopt},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // An empty state, so the tree holds only what the row adds.
    LinuxMachine machine(MachineState{});
    for (const auto& [name, attributes] : testCase.supplies) {
      machine.addSupply(name, attributes);
    }
    if (testCase.isTypeADirectory) {
      machine.makeDirectory("BAT0", "type");
    }
    LinuxIOKit& stand = machine.start();
    EXPECT_EQ(stand.hasBatteryService(), testCase.hasBattery);
    EXPECT_EQ(stand.hasSmcService(), testCase.hasSmc);
    // getMatchingService returns 0 when there is no service, so these check the same answers
    // through the IOKit interface.
    EXPECT_EQ(stand.iokit().getMatchingService("AppleSmartBattery") != 0, testCase.hasBattery);
    EXPECT_EQ(stand.iokit().getMatchingService("AppleSMC") != 0, testCase.hasSmc);
    PowerMeter meter(stand.iokit());
    // The level stays absent whenever there is no battery entry.
    EXPECT_EQ(meter.sample().batteryLevel, testCase.level);
  }
}

// PDTR carries measured input watts and AdapterDetails a negotiated contract's rating; no row
// expects both from one tree.
TEST(LinuxAdapter, ContractsRateTheAdapterAndMeasurementsGiveItsPower) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Attributes>> supplies;
    std::optional<double> inputWatts;
    std::optional<std::int64_t> ratingWatts;
    std::optional<std::int64_t> ratingMillivolts;
  };
  // A supply is a contract when usb_type brackets C or PD as active, when nothing is bracketed and
  // C and PD are listed, or when its type is USB_PD; its rating is volts × amps, e.g. 20 V × 3.25
  // A = 65 W at 20000 mV. Otherwise an online measuring supply gives PDTR, e.g. 19.5 × 3.34 =
  // 65.13 W. Offline, unparsable or absent online, a contract of 0 A, or a garbled voltage give
  // neither; of two contracts the 65 W one beats 45 W.
  const Case cases[] = {
      {"a USB charger measuring 5 V × 2 A",
       {{"charger",
         {{"type", "USB"},
          {"online", "1"},
          {"voltage_now", "5000000"},
          {"current_now", "2000000"}}}},
       10.0,
       std::nullopt,
       std::nullopt},
      {"mains measuring 19.5 V × 3.34 A",
       {{"AC",
         {{"type", "Mains"},
          {"online", "1"},
          {"voltage_now", "19500000"},
          {"current_now", "3340000"}}}},
       65.13,
       std::nullopt,
       std::nullopt},
      {"a USB-C source with a 20 V × 3.25 A contract",
       {{"ucsi",
         {{"type", "USB"},
          {"usb_type", "C [PD] PD_PPS PD_DRP"},
          {"online", "1"},
          {"voltage_now", "20000000"},
          {"current_now", "3250000"}}}},
       std::nullopt,
       65,
       20000},
      {"a USB-C source offline",
       {{"ucsi",
         {{"type", "USB"},
          {"usb_type", "[C] PD PD_PPS"},
          {"online", "0"},
          {"voltage_now", "5000000"},
          {"current_now", "0"}}}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"an old kernel's USB_PD source",
       {{"pd",
         {{"type", "USB_PD"},
          {"online", "1"},
          {"voltage_now", "15000000"},
          {"current_now", "3000000"}}}},
       std::nullopt,
       45,
       15000},
      {"two contracts: the higher one",
       {{"ucsi-1",
         {{"type", "USB"},
          {"usb_type", "C [PD]"},
          {"online", "1"},
          {"voltage_now", "15000000"},
          {"current_now", "3000000"}}},
        {"ucsi-2",
         {{"type", "USB"},
          {"usb_type", "C [PD]"},
          {"online", "1"},
          {"voltage_now", "20000000"},
          {"current_now", "3250000"}}}},
       std::nullopt,
       65,
       20000},
      {"a contract without current",
       {{"ucsi",
         {{"type", "USB"},
          {"usb_type", "C [PD]"},
          {"online", "1"},
          {"voltage_now", "20000000"},
          {"current_now", "0"}}}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"a USB charger offline still holding its last measurement",
       {{"charger",
         {{"type", "USB"},
          {"online", "0"},
          {"voltage_now", "5000000"},
          {"current_now", "2000000"}}}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"mains offline still holding its last measurement",
       {{"AC",
         {{"type", "Mains"},
          {"online", "0"},
          {"voltage_now", "19500000"},
          {"current_now", "3340000"}}}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"a USB charger without online",
       {{"charger", {{"type", "USB"}, {"voltage_now", "5000000"}, {"current_now", "2000000"}}}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"a USB charger whose online is garbled",
       {{"charger",
         {{"type", "USB"},
          {"online", "on"},
          {"voltage_now", "5000000"},
          {"current_now", "2000000"}}}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"a USB charger online programmable (2)",
       {{"charger",
         {{"type", "USB"},
          {"online", "2"},
          {"voltage_now", "5000000"},
          {"current_now", "2000000"}}}},
       10.0,
       std::nullopt,
       std::nullopt},
      {"one charger offline, one online: only the online one",
       {{"charger-1",
         {{"type", "USB"},
          {"online", "0"},
          {"voltage_now", "5000000"},
          {"current_now", "2000000"}}},
        {"charger-2",
         {{"type", "Mains"},
          {"online", "1"},
          {"voltage_now", "19500000"},
          {"current_now", "3340000"}}}},
       65.13,
       std::nullopt,
       std::nullopt},
      {"a wireless receiver measuring 9 V × 1.1 A",
       {{"wireless",
         {{"type", "Wireless"},
          {"online", "1"},
          {"voltage_now", "9000000"},
          {"current_now", "1100000"}}}},
       9.9,
       std::nullopt,
       std::nullopt},
      {"a charger chip on a plain charger: DCP active, C and PD listed",
       {{"charger",
         {{"type", "USB"},
          {"usb_type", "SDP [DCP] CDP C PD"},
          {"online", "1"},
          {"voltage_now", "5000000"},
          {"current_now", "1500000"}}}},
       7.5,
       std::nullopt,
       std::nullopt},
      {"a charger chip with a contract: PD active",
       {{"charger",
         {{"type", "USB"},
          {"usb_type", "SDP DCP CDP C [PD]"},
          {"online", "1"},
          {"voltage_now", "9000000"},
          {"current_now", "3000000"}}}},
       std::nullopt,
       27,
       9000},
      {"no active type: C and PD listed beside DCP make it a contract",
       {{"charger",
         {{"type", "USB"},
          {"usb_type", "SDP DCP C PD"},
          {"online", "1"},
          {"voltage_now", "9000000"},
          {"current_now", "3000000"}}}},
       std::nullopt,
       27,
       9000},
      {"no contract type: SDP active",
       {{"charger",
         {{"type", "USB"},
          {"usb_type", "[SDP] DCP CDP"},
          {"online", "1"},
          {"voltage_now", "5000000"},
          {"current_now", "500000"}}}},
       2.5,
       std::nullopt,
       std::nullopt},
      {"a charger whose voltage is garbled",
       {{"charger",
         {{"type", "USB"}, {"online", "1"}, {"voltage_now", "5.0 V"}, {"current_now", "2000000"}}}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    LinuxMachine machine(dellCharging());
    for (const auto& [name, attributes] : testCase.supplies) {
      machine.addSupply(name, attributes);
    }
    // Supplies are added before start(), so discovery already sees them.
    iokit::IOKit& io = machine.start().iokit();
    const auto smc = SMC::open(io);
    // The recording's battery alone gives the SMC, so it opens in every row.
    ASSERT_TRUE(smc);
    const auto input = smc->read("PDTR");
    EXPECT_EQ(input.has_value(), testCase.inputWatts.has_value());
    if (input && testCase.inputWatts) {
      // A tolerance, since values such as 65.13 and 9.9 come from a product of doubles.
      EXPECT_NEAR(*input, *testCase.inputWatts, 1e-5);
    }
    const iokit::ServiceHandle entry = io.getMatchingService("AppleSmartBattery");
    const auto details = io.registryEntryCreateProperty(entry, "AdapterDetails");
    EXPECT_EQ(details.has_value(), testCase.ratingWatts.has_value());
    if (details && testCase.ratingWatts) {
      EXPECT_EQ(details->find("Watts")->integer(), testCase.ratingWatts);
      EXPECT_EQ(details->find("AdapterVoltage")->integer(), testCase.ratingMillivolts);
    }
    // The handle from getMatchingService is released before the next row.
    io.objectRelease(entry);
  }
}

// System draw is the adapter's measured 10 W less what goes into the battery, 4.742923 W.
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

// One meter across the test: each sample, a second after the last, rereads the supplies, so adding
// or removing them between samples changes its state and rating.
TEST(LinuxHotPlug, AdaptersAppearingAndVanishingAreReadAtTheNextSample) {
  LinuxMachine machine(dellDischarging());
  PowerMeter meter(machine.start().iokit());
  EXPECT_EQ(meter.sample().state(), PowerState::battery());

  machine.addSupply("AC", {{"type", "Mains"}, {"online", "1"}});
  machine.set("BAT0", "status", "Charging");
  machine.clock.advance(1s);
  EXPECT_EQ(meter.sample().state(), PowerState::charging(false));

  machine.addSupply("ucsi-source-psy-USBC000:001", {{"type", "USB"},
                                                    {"usb_type", "C [PD] PD_PPS"},
                                                    {"online", "1"},
                                                    {"voltage_now", "20000000"},
                                                    {"current_now", "3250000"}});
  machine.clock.advance(1s);
  const auto rated = meter.sample().adapterRating;
  ASSERT_TRUE(rated);
  // 20 V × 3.25 A = 65 W.
  EXPECT_EQ(rated->watts, 65);
  EXPECT_DOUBLE_EQ(rated->volts, 20.0);

  // Both supplies go and the status flips, so the state returns to battery and no rating is left.
  machine.removeSupply("AC");
  machine.removeSupply("ucsi-source-psy-USBC000:001");
  machine.set("BAT0", "status", "Discharging");
  machine.clock.advance(1s);
  const PowerSample unplugged = meter.sample();
  EXPECT_EQ(unplugged.state(), PowerState::battery());
  EXPECT_FALSE(unplugged.adapterRating);
}

// The psys zone of a machine without battery, so that it has an SMC.
LinuxMachine& withEnergyCounter(LinuxMachine& machine, std::int64_t microjoules);

// Polls between samples reread the supplies found at the last sample: a new charger shows only
// after a sample, a later current change shows at the next poll, and its removal shows at once.
TEST(LinuxHotPlug, AMeasuringChargerPluggedInIsFoundAtTheNextSampleAndReadAtEveryPoll) {
  struct Case {
    const char* name;
    MachineState state;
  };
  const Case cases[] = {
      {"with a battery", dellCharging()},
      {"without a battery: the sample reads only the counter", MachineState{}},
  };
  const Attributes charger = {
      {"type", "USB"}, {"online", "1"}, {"voltage_now", "5000000"}, {"current_now", "2000000"}};
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    LinuxMachine machine(testCase.state);
    // The counter gives an SMC even in the row without a battery.
    withEnergyCounter(machine, 1000000);
    PowerMeter meter(machine.start().iokit());
    ASSERT_TRUE(meter.smc);
    // No charger yet, so no input power.
    EXPECT_FALSE(meter.smc->read("PDTR"));

    // Polls come 50 ms apart and never list the class directory; the next sample does.
    machine.addSupply("charger", charger);
    machine.clock.advance(50ms);
    // Only a poll has run since the add, so the charger is still unseen.
    EXPECT_FALSE(meter.smc->read("PDTR"));
    machine.clock.advance(50ms);
    // The sample is taken only so the supplies are listed again; its readings don't matter here.
    static_cast<void>(meter.sample());
    machine.clock.advance(50ms);
    // 5 V × 2 A = 10 W.
    EXPECT_EQ(meter.smc->read("PDTR"), 10.0);

    machine.set("charger", "current_now", "3000000");
    machine.clock.advance(50ms);
    // 5 V × 3 A = 15 W, read at a poll without a new sample.
    EXPECT_EQ(meter.smc->read("PDTR"), 15.0);

    // Gone at once: its attributes can no longer be read.
    machine.removeSupply("charger");
    machine.clock.advance(50ms);
    EXPECT_FALSE(meter.smc->read("PDTR"));
  }
}

// The charger's role follows usb_type at each reading: bracketed DCP is a measurement, 5 V × 1.5 A
// = 7.5 W; bracketed PD makes the same attributes a contract rated 20 V × 3 A = 60 W; an
// unreadable usb_type gives neither.
TEST(LinuxHotPlug, AChargerChipIsReadByTheTypeActiveAtEachReading) {
  LinuxMachine machine(dellCharging());
  machine.addSupply("charger", {{"type", "USB"},
                                {"usb_type", "SDP [DCP] CDP C PD"},
                                {"online", "1"},
                                {"voltage_now", "5000000"},
                                {"current_now", "1500000"}});
  PowerMeter meter(machine.start().iokit());
  const PowerSample plain = meter.sample();
  EXPECT_EQ(plain.adapter, 7.5);
  EXPECT_FALSE(plain.adapterRating);

  // A power-delivery charger in its place: voltage_now and current_now are now its contract.
  machine.set("charger", "usb_type", "SDP DCP CDP C [PD]");
  machine.set("charger", "voltage_now", "20000000");
  machine.set("charger", "current_now", "3000000");
  machine.clock.advance(1s);
  // As a contract it no longer gives input power, even at a poll.
  EXPECT_FALSE(meter.smc->read("PDTR"));
  const PowerSample negotiated = meter.sample();
  EXPECT_FALSE(negotiated.adapter);
  ASSERT_TRUE(negotiated.adapterRating);
  EXPECT_EQ(negotiated.adapterRating->watts, 60);
  EXPECT_DOUBLE_EQ(negotiated.adapterRating->volts, 20.0);

  // usb_type unreadable: neither a measurement nor a contract.
  machine.reader.refused.insert(machine.attributePath("charger", "usb_type"));
  machine.clock.advance(1s);
  const PowerSample unknown = meter.sample();
  EXPECT_FALSE(unknown.adapter);
  EXPECT_FALSE(unknown.adapterRating);
}

// Removing BAT0 leaves the meter with no battery: level, power and B0AC go absent and the state is
// noBattery.
TEST(LinuxHotPlug, ABatteryTakenOutReadsAsAbsentUntilItIsBack) {
  LinuxMachine machine(dellDischarging());
  iokit::IOKit& io = machine.start().iokit();
  PowerMeter meter(io);
  ASSERT_EQ(meter.sample().batteryLevel, 98);

  machine.removeSupply("BAT0");
  machine.clock.advance(1s);
  const PowerSample without = meter.sample();
  EXPECT_FALSE(without.batteryLevel);
  EXPECT_FALSE(without.battery);
  EXPECT_EQ(without.state(), PowerState::noBattery());
  EXPECT_FALSE(meter.smc->read("B0AC"));

  // Putting back the recording's own BAT0 attributes restores the reading: 12.6 V × −0.756 A =
  // −9.5256 W.
  machine.addSupply("BAT0", dellDischarging().supplies.at("BAT0"));
  machine.clock.advance(1s);
  const PowerSample back = meter.sample();
  EXPECT_EQ(back.batteryLevel, 98);
  ASSERT_TRUE(back.battery);
  EXPECT_NEAR(*back.battery, -9.5256, 1e-9);
}

TEST(LinuxHotPlug, ASecondPackIsTheWholeBatteryOnceTheOtherIsTakenOut) {
  MachineState state = dellDischarging();
  // BAT1 is added before the machine is built, so discovery starts with two packs.
  state.supplies["BAT1"] = {{"type", "Battery"},         {"present", "1"},
                            {"status", "Discharging"},   {"capacity", "40"},
                            {"voltage_now", "11000000"}, {"power_now", "5500000"}};
  LinuxMachine machine(state);
  PowerMeter meter(machine.start().iokit());
  // One counts charge, the other only a percentage: the mean of 98 % and 40 %.
  ASSERT_EQ(meter.sample().batteryLevel, 69);

  // With BAT0 gone, BAT1 alone decides level and power: 11 V × −0.5 A = −5.5 W.
  machine.removeSupply("BAT0");
  machine.clock.advance(1s);
  const PowerSample sample = meter.sample();
  EXPECT_EQ(sample.batteryLevel, 40);
  // Energy units: 5500000 µW / 11000000 µV = 500 mA, discharging.
  ASSERT_TRUE(sample.battery);
  EXPECT_NEAR(*sample.battery, -5.5, 1e-9);
}

// The entry handle is taken while BAT0 exists; after removal, with no clock step, each of its
// properties reads absent rather than a stale value.
TEST(LinuxHotPlug, ASupplyVanishingBetweenTwoReadsLeavesTheRestAbsent) {
  LinuxMachine machine(dellDischarging());
  iokit::IOKit& io = machine.start().iokit();
  const iokit::ServiceHandle entry = io.getMatchingService("AppleSmartBattery");
  EXPECT_EQ(io.registryEntryCreateProperty(entry, "CurrentCapacity"),
            iokit::PropertyValue{std::int64_t{98}});
  machine.removeSupply("BAT0");
  EXPECT_FALSE(io.registryEntryCreateProperty(entry, "Voltage"));
  EXPECT_FALSE(io.registryEntryCreateProperty(entry, "IsCharging"));
  EXPECT_FALSE(io.registryEntryCreateProperty(entry, "InstantAmperage"));
  io.objectRelease(entry);
}

// The platform energy counter: a psys zone beside a package zone, 262143328850 µJ range.
constexpr std::int64_t kRange = 262143328850;

// Zone 0 is a package zone with a fixed count; zone 1 is the psys counter that gives system power,
// with its range written beside it so a wrap can be measured.
LinuxMachine& withEnergyCounter(LinuxMachine& machine, std::int64_t microjoules) {
  machine.setZone("intel-rapl:0", {{"name", "package-0"}, {"energy_uj", "5"}});
  machine.setZone("intel-rapl:1", {{"name", "psys"},
                                   {"energy_uj", std::to_string(microjoules)},
                                   {"max_energy_range_uj", std::to_string(kRange)}});
  return machine;
}

TEST(LinuxEnergyCounter, AveragesTheCounterBetweenReadsAcrossItsWrap) {
  struct Step {
    const char* name;
    std::chrono::milliseconds after;
    std::string microjoules;
    std::optional<double> watts;
  };
  const Step steps[] = {
      {"first read: nothing to average over", 0ms, "262118328850", std::nullopt},
      {"12.5 J in a second", 1000ms, "262130828850", 12.5},
      {"across the wrap", 1000ms, "0", 12.5},
      {"too soon: the counter's own step", 50ms, "600000", std::nullopt},
      {"a second after the last average", 950ms, "12500000", 12.5},
      {"too long ago to say what is drawn now", 6000ms, "100000000", std::nullopt},
      {"again a second", 1000ms, "112500000", 12.5},
      {"garbled", 1000ms, "lots", std::nullopt},
      {"after a garbled read: starts over", 1000ms, "200000000", std::nullopt},
      {"beyond the range", 1000ms, "262143328851", std::nullopt},
      {"after that: starts over", 1000ms, "0", std::nullopt},
      {"and averages again", 1000ms, "25000000", 25.0},
  };
  // No supplies: the counter alone must give the SMC and no battery entry.
  LinuxMachine machine(MachineState{});
  withEnergyCounter(machine, 0);
  LinuxIOKit& stand = machine.start();
  ASSERT_TRUE(stand.hasSmcService());
  EXPECT_FALSE(stand.hasBatteryService());
  // The steps read PSTR through this SMC directly, with no meter in between.
  const auto smc = SMC::open(stand.iokit());
  ASSERT_TRUE(smc);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    machine.clock.advance(step.after);
    // Only energy_uj is rewritten; the zone's name and range stay as written.
    machine.setZone("intel-rapl:1", {{"energy_uj", step.microjoules}});
    EXPECT_EQ(smc->read("PSTR"), step.watts);
  }
}

TEST(LinuxEnergyCounter, SystemPowerAndSystemLoadOfOneSampleShareOneReading) {
  // On battery with no battery power known, the meter falls back to "PSTR", then "SystemLoad".
  LinuxMachine machine(dellDischarging());
  // Without voltage_now the battery power is unknown, so the meter turns to the counter.
  machine.remove("BAT0", "voltage_now");
  withEnergyCounter(machine, 1000000);
  LinuxIOKit& stand = machine.start();
  PowerMeter meter(stand.iokit());

  // The first sample has nothing to average over.
  EXPECT_FALSE(meter.sample().system);
  machine.clock.advance(1s);
  machine.setZone("intel-rapl:1", {{"energy_uj", "8500000"}});
  const auto system = meter.sample().system;
  ASSERT_TRUE(system);
  // (8500000 − 1000000) µJ over 1 s = 7.5 W.
  EXPECT_DOUBLE_EQ(*system, 7.5);

  machine.clock.advance(1s);
  machine.setZone("intel-rapl:1", {{"energy_uj", "17500000"}});
  iokit::IOKit& io = stand.iokit();
  const iokit::ServiceHandle entry = io.getMatchingService("AppleSmartBattery");
  const auto telemetry = io.registryEntryCreateProperty(entry, "PowerTelemetryData");
  ASSERT_TRUE(telemetry);
  // (17500000 − 8500000) µJ over the second is 9 W, served as the integer 9000.
  EXPECT_EQ(telemetry->find("SystemLoad")->integer(), 9000);
  io.objectRelease(entry);
}

TEST(LinuxEnergyCounter, ASampleWithoutBatteryRightAfterAPollReadsTheCounterAfresh) {
  // Polls read no counter: a sample right after one reads it afresh, a second one at once reuses
  // it.
  struct Step {
    const char* name;
    bool isPoll;
    std::chrono::milliseconds after;
    std::string microjoules;
    std::optional<double> system;
  };
  // Refreshes average since the last sample, not the last poll: 8500000 − 1000000 over 900 + 100
  // ms gives 7.5 W, then 14500000 − 8500000 over 900 + 50 + 50 ms gives 6.0 W; a refresh with no
  // time since reuses 6.0 W.
  const Step steps[] = {
      {"first sample: nothing to average over", false, 0ms, "1000000", std::nullopt},
      {"poll after the wait", true, 900ms, "5000000", std::nullopt},
      {"next poll", true, 100ms, "6000000", std::nullopt},
      {"a refresh at once: the counter as it is now", false, 0ms, "8500000", 7.5},
      {"poll after the wait", true, 900ms, "12000000", std::nullopt},
      {"next poll", true, 50ms, "13000000", std::nullopt},
      {"next poll", true, 50ms, "13500000", std::nullopt},
      {"a refresh at once", false, 0ms, "14500000", 6.0},
      // A moment is too short to average over: the reading a moment ago, not none.
      {"a second refresh at once: the same reading", false, 0ms, "15000000", 6.0},
  };
  LinuxMachine machine(MachineState{});
  withEnergyCounter(machine, 1000000);
  machine.addSupply(
      "charger",
      {{"type", "USB"}, {"online", "1"}, {"voltage_now", "5000000"}, {"current_now", "2000000"}});
  PowerMeter meter(machine.start().iokit());
  ASSERT_TRUE(meter.smc);
  // No battery entry, so the sample takes system power from the counter alone.
  ASSERT_FALSE(meter.battery);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    machine.clock.advance(step.after);
    machine.setZone("intel-rapl:1", {{"energy_uj", step.microjoules}});
    if (step.isPoll) {
      // Polls read the charger's 5 V × 2 A and, with no battery, no B0AC.
      EXPECT_EQ(meter.smc->read("PDTR"), 10.0);
      EXPECT_FALSE(meter.smc->read("B0AC"));
    } else {
      EXPECT_EQ(meter.sample().system, step.system);
    }
  }
}

TEST(LinuxEnergyCounter, AnUnreadableCounterIsNotServed) {
  LinuxMachine machine(MachineState{});
  withEnergyCounter(machine, 1000000);
  // The refused path is the absolute one under the tree, since zones are read through the powercap
  // path, not the supply root.
  machine.reader.refused.insert(machine.tree.path() + "/class/powercap/intel-rapl:1/energy_uj");
  LinuxIOKit& stand = machine.start();
  // A counter that can't be read gives no SMC, even though the psys zone exists.
  EXPECT_FALSE(stand.hasSmcService());
  EXPECT_EQ(stand.iokit().getMatchingService("AppleSMC"), 0u);
}

}  // namespace
}  // namespace corvane::linuxpower::testing
