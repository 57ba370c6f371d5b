// Supplies and packs plugged in or taken out while the stand-in runs: read
// from the next sample, and absent at once when gone.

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

// One meter lives through the whole test, and supplies change under it while it runs. The clock
// moves a second before each sample, so every sample is a fresh reading.
TEST(LinuxHotPlug, AdaptersAppearingAndVanishingAreReadAtTheNextSample) {
  LinuxMachine machine(dellDischarging());
  PowerMeter meter(machine.start().iokit());
  EXPECT_EQ(meter.sample().state(), PowerState::battery());

  machine.addSupply("AC", {{"type", "Mains"}, {"online", "1"}});
  machine.set("BAT0", "status", "Charging");
  machine.clock.advance(1s);
  EXPECT_EQ(meter.sample().state(), PowerState::charging(false));

  // A USB-C contract of 20 V × 3.25 A reads as a 65 W rating at 20 V, not as measured adapter
  // power.
  machine.addSupply("ucsi-source-psy-USBC000:001", {{"type", "USB"},
                                                    {"usb_type", "C [PD] PD_PPS"},
                                                    {"online", "1"},
                                                    {"voltage_now", "20000000"},
                                                    {"current_now", "3250000"}});
  machine.clock.advance(1s);
  const auto rated = meter.sample().adapterRating;
  ASSERT_TRUE(rated);
  EXPECT_EQ(rated->watts, 65);
  EXPECT_DOUBLE_EQ(rated->volts, 20.0);

  machine.removeSupply("AC");
  machine.removeSupply("ucsi-source-psy-USBC000:001");
  machine.set("BAT0", "status", "Discharging");
  machine.clock.advance(1s);
  // With both supplies gone and the status back to Discharging, the state and the missing rating
  // match the start.
  const PowerSample unplugged = meter.sample();
  EXPECT_EQ(unplugged.state(), PowerState::battery());
  EXPECT_FALSE(unplugged.adapterRating);
}

// Both cases behave alike, so finding the charger depends on the sample and not on a battery being
// there.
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
    withEnergyCounter(machine, 1000000);
    PowerMeter meter(machine.start().iokit());
    ASSERT_TRUE(meter.smc);
    EXPECT_FALSE(meter.smc->read("PDTR"));

    // Polls come 50 ms apart and never list the class directory; the next sample does.
    machine.addSupply("charger", charger);
    machine.clock.advance(50ms);
    EXPECT_FALSE(meter.smc->read("PDTR"));
    machine.clock.advance(50ms);
    // The sample lists the supplies again and finds the charger, so the next poll reads 5 V × 2 A
    // = 10 W.
    static_cast<void>(meter.sample());
    machine.clock.advance(50ms);
    EXPECT_EQ(meter.smc->read("PDTR"), 10.0);

    // Values are read again at each poll: 5 V × 3 A = 15 W.
    machine.set("charger", "current_now", "3000000");
    machine.clock.advance(50ms);
    EXPECT_EQ(meter.smc->read("PDTR"), 15.0);

    // Gone at once: its attributes can no longer be read.
    machine.removeSupply("charger");
    machine.clock.advance(50ms);
    EXPECT_FALSE(meter.smc->read("PDTR"));
  }
}

// With [DCP] active, the values are a measurement: 5 V × 1.5 A = 7.5 W of adapter power and no
// rating. With [PD] active, the same files are a contract: 20 V × 3 A = 60 W at 20 V. That
// contract reads as a rating, with no adapter measurement and no "PDTR".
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

  machine.addSupply("BAT0", dellDischarging().supplies.at("BAT0"));
  machine.clock.advance(1s);
  const PowerSample back = meter.sample();
  EXPECT_EQ(back.batteryLevel, 98);
  ASSERT_TRUE(back.battery);
  EXPECT_NEAR(*back.battery, -9.5256, 1e-9);
}

TEST(LinuxHotPlug, ASecondPackIsTheWholeBatteryOnceTheOtherIsTakenOut) {
  MachineState state = dellDischarging();
  // BAT1 reports in energy units with only a percentage, so with both packs the level is the mean
  // (98 + 40) / 2 = 69.
  state.supplies["BAT1"] = {{"type", "Battery"},         {"present", "1"},
                            {"status", "Discharging"},   {"capacity", "40"},
                            {"voltage_now", "11000000"}, {"power_now", "5500000"}};
  LinuxMachine machine(state);
  PowerMeter meter(machine.start().iokit());
  // One counts charge, the other only a percentage: the mean of 98 % and 40 %.
  ASSERT_EQ(meter.sample().batteryLevel, 69);

  machine.removeSupply("BAT0");
  machine.clock.advance(1s);
  const PowerSample sample = meter.sample();
  EXPECT_EQ(sample.batteryLevel, 40);
  // Energy units: 5500000 µW / 11000000 µV = 500 mA, discharging.
  ASSERT_TRUE(sample.battery);
  // -5.5 W comes from power_now, with the sign set by the Discharging status.
  EXPECT_NEAR(*sample.battery, -5.5, 1e-9);
}

// The entry handle is taken before the supply vanishes and remains usable afterwards. Every
// property read after the removal comes back empty rather than stale.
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

}  // namespace
}  // namespace corvane::linuxpower::testing
