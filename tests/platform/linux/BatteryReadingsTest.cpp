// The battery readings of the Linux power source over changing sysfs trees: bad
// files read as absent, never as 0, and the direction of the battery current
// whatever sign the driver uses. Trees start from the recorded machines.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/PowerSupplySource.h"
#include "tests/platform/linux/LinuxMachine.h"
#include "tests/support/SysfsTrees.h"

namespace corvane::linuxpower::testing {
namespace {

// Each case starts from a fresh copy of the recorded discharging machine, applies its changes to
// BAT0, and compares the whole reading, so a case shows both that the broken field goes absent and
// that every other field keeps its recorded value.
TEST(LinuxBatteryReadings, BadFilesReadAsAbsentNeverAsZero) {
  struct Case {
    const char* name;
    std::vector<Change> changes;
    // Filled in aggregate order. The recorded machine reads 98 %, discharging, false, 12600 mV
    // (12.6 V) and -756 mA, where the minus sign marks current leaving the battery.
    BatteryReadings expected;
  };
  constexpr auto discharging = BatteryStatus::discharging;
  // The capacity cases mark the limits. 101 reads as 100. 111 is rejected in favour of charge_now
  // over charge_full. A charge ratio of 110.3 % still reads full, while 111.2 % is absent. A
  // status that is missing, empty, unreadable or undocumented also empties the third field and the
  // current. A voltage of 400 µV, below half a millivolt, reads as absent, like 0 V. A current of
  // 0 is a real reading of 0 and stays 0 even though the voltage derived from it is absent.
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
  for (const Case& testCase : cases) {
    // Labels every failure inside the loop with the case name, since all cases share one
    // assertion.
    SCOPED_TRACE(testCase.name);
    // A new machine for each case, so no change leaks into the next case.
    LinuxMachine machine(dellDischarging());
    for (const Change& change : testCase.changes) {
      // Changes apply in the listed order, so one case can both break capacity and remove
      // charge_now.
      apply(machine, change);
    }
    // Compares all five fields at once through the aggregate's equality.
    EXPECT_EQ(readBattery(machine), testCase.expected);
  }
}

// The reading's sign comes from the status, not from the driver. It is positive when charging and
// negative when discharging, whether the file holds a magnitude or a signed value. Under Full, Not
// charging or Unknown the value has no known direction and reads absent. The one exception is 0,
// which needs no direction and reads as 0 even under an undocumented status.
TEST(LinuxBatteryReadings, CurrentIsPositiveIntoTheBatteryWhateverSignTheDriverUses) {
  struct Case {
    const char* name;
    // When true, the case uses the ac0Charging tree and writes power_now. The current is then
    // power over the recorded voltage: 5460000 µW / 11400000 µV gives 478.9 mA, rounded to 479.
    bool isPowerBattery;
    std::string value;
    std::string status;
    std::optional<std::int64_t> milliamperes;
  };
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
    LinuxMachine machine(testCase.isPowerBattery ? ac0Charging() : dellDischarging());
    // The value and the status are both written before the read, so the reading always sees the
    // pair the case names.
    machine.set("BAT0", testCase.isPowerBattery ? "power_now" : "current_now", testCase.value);
    machine.set("BAT0", "status", testCase.status);
    EXPECT_EQ(readBattery(machine).milliamperes, testCase.milliamperes);
  }
}

// Power units that appear on the dell tree after it is built are still read. The recorded voltage
// divides power_now, and the Discharging status gives the negative sign.
TEST(LinuxBatteryReadings, BatteryOfOtherUnitsPutInLaterIsReadInItsUnits) {
  LinuxMachine machine(dellDischarging());
  // Removing current_now leaves power_now as the only source the current can come from.
  machine.remove("BAT0", "current_now");
  machine.set("BAT0", "power_now", "9525600");
  // 9525600 µW / 12600000 µV = 756 mA.
  EXPECT_EQ(readBattery(machine).milliamperes, -756);
}

}  // namespace
}  // namespace corvane::linuxpower::testing
