// The platform energy counter read through the stand-in: averaged between
// reads, shared by the readings of one sample, and not served when unreadable.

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

using namespace std::chrono_literals;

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
  LinuxMachine machine(MachineState{});
  withEnergyCounter(machine, 0);
  LinuxIOKit& stand = machine.start();
  // With no battery, the readable counter alone makes the SMC service appear.
  ASSERT_TRUE(stand.hasSmcServiceForTesting());
  EXPECT_FALSE(stand.hasBatteryServiceForTesting());
  const auto smc = SMC::open(stand.iokit());
  ASSERT_TRUE(smc);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // The clock moves before the zone is rewritten, so each read sees the new time and the new
    // count together.
    machine.clock.advance(step.after);
    machine.setZone("intel-rapl:1", {{"energy_uj", step.microjoules}});
    EXPECT_EQ(smc->read("PSTR"), step.watts);
  }
}

TEST(LinuxEnergyCounter, SystemPowerAndSystemLoadOfOneSampleShareOneReading) {
  // On battery with no battery power known, the meter falls back to "PSTR", then "SystemLoad".
  LinuxMachine machine(dellDischarging());
  // Without voltage_now the battery gives no power here, which is what sends the meter to the
  // counter.
  machine.remove("BAT0", "voltage_now");
  withEnergyCounter(machine, 1000000);
  LinuxIOKit& stand = machine.start();
  PowerMeter meter(stand.iokit());

  // The first sample has no earlier count to average from.
  EXPECT_FALSE(meter.sample().system);
  machine.clock.advance(1s);
  machine.setZone("intel-rapl:1", {{"energy_uj", "8500000"}});
  const auto system = meter.sample().system;
  ASSERT_TRUE(system);
  // (8500000 - 1000000) µJ over 1 s = 7.5 W.
  EXPECT_DOUBLE_EQ(*system, 7.5);

  machine.clock.advance(1s);
  machine.setZone("intel-rapl:1", {{"energy_uj", "17500000"}});
  iokit::IOKit& io = stand.iokit();
  const iokit::ServiceHandle entry = io.getMatchingService("AppleSmartBattery");
  const auto telemetry = io.registryEntryCreateProperty(entry, "PowerTelemetryData");
  ASSERT_TRUE(telemetry);
  // (17500000 - 8500000) µJ over the next second = 9 W, served as 9000.
  EXPECT_EQ(telemetry->find("SystemLoad")->integer(), 9000);
  // Releases the handle taken by getMatchingService.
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
  // Polls read "PDTR", the charger's 5 V × 2 A = 10 W, and "B0AC", absent without a battery.
  // Neither moves the counter's base. So the first refresh averages (8500000 - 1000000) µJ over
  // 900 + 100 ms = 7.5 W, and the second averages (14500000 - 8500000) µJ over 900 + 50 + 50 ms =
  // 6 W.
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
  // The counter and the measuring charger give an SMC, and with no battery in the tree no battery
  // is served.
  ASSERT_TRUE(meter.smc);
  ASSERT_FALSE(meter.battery);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    machine.clock.advance(step.after);
    machine.setZone("intel-rapl:1", {{"energy_uj", step.microjoules}});
    if (step.isPoll) {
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
  // The counter is refused before start, and no battery or measuring charger exists, so nothing is
  // left for an SMC to serve.
  machine.reader.refused.insert(machine.tree.path() + "/class/powercap/intel-rapl:1/energy_uj");
  LinuxIOKit& stand = machine.start();
  EXPECT_FALSE(stand.hasSmcServiceForTesting());
  // 0 is the handle for no matching service.
  EXPECT_EQ(stand.iokit().getMatchingService("AppleSMC"), 0u);
}

}  // namespace
}  // namespace corvane::linuxpower::testing
