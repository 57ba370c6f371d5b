// What a poll ("PDTR" and "B0AC", whose current is checked against the
// battery's voltage) and a sample cost in files opened, counted on recorded
// machines, and that no reading is ever served from before the
// request that asked for it. A poll lists the class directory once, so that
// "PDTR" finds a charger plugged in since the last one.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/linux/LinuxIOKit.h"
#include "src/PowerMeter.h"
#include "src/SMC.h"
#include "tests/platform/linux/LinuxMachine.h"
#include "tests/platform/linux/SysfsTrees.h"

namespace corvane::linuxpower::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kClassDirectory = "<class directory>";
constexpr const char* kUcsi = "ucsi-source-psy-cros_ec_ucsi.4.auto2";

std::vector<std::string> openedFiles(const LinuxMachine& machine) {
  const std::string root = machine.paths().powerSupplyRoot;
  std::vector<std::string> files = machine.reader.openedUnder(root + "/");
  for (std::string& file : files) {
    if (file == root) {
      file = kClassDirectory;
    }
  }
  return files;
}

void poll(PowerMeter& meter) {
  static_cast<void>(meter.smc->read("PDTR"));
  static_cast<void>(meter.smc->read("B0AC"));
}

MachineState chromebookSourceBesideDell() {
  MachineState state = recordedState(kChromebookUcsi, 1);
  state.supplies.merge(recordedState(kDellCharging).supplies);
  return state;
}

MachineState measuringChargerBesideDell(const char* online = "1", const char* usbType = nullptr) {
  MachineState state = recordedState(kDellCharging);
  state.supplies["charger"] = {
      {"type", "USB"}, {"online", online}, {"voltage_now", "5000000"}, {"current_now", "2000000"}};
  if (usbType != nullptr) {
    state.supplies["charger"]["usb_type"] = usbType;
  }
  return state;
}

TEST(LinuxReadingCost, APollOpensOnlyWhatItsTwoKeysNeedAndASampleEachAttributeOnce) {
  struct Case {
    const char* name;
    MachineState state;
    std::vector<std::string> poll;
    std::vector<std::string> sample;
  };
  const Case cases[] = {
      {"Dell M7R9677: charge units, no adapter supply",
       recordedState(kDellDischarging, 0, {{"BAT0", {{"type", "Battery"}}}}),
       {kClassDirectory, "BAT0/present", "BAT0/current_now", "BAT0/voltage_now", "BAT0/status"},
       {kClassDirectory, "BAT0/present", "BAT0/capacity", "BAT0/status", "BAT0/voltage_now",
        "BAT0/current_now"}},
      {"AC0 and BAT0 in energy units",
       recordedState(kAc0Charging),
       {kClassDirectory, "BAT0/present", "BAT0/power_now", "BAT0/voltage_now", "BAT0/status"},
       {kClassDirectory, "BAT0/present", "BAT0/capacity", "AC0/online", "BAT0/status",
        "BAT0/voltage_now", "BAT0/power_now"}},
      {"Chromebook USB-PD source beside Dell PN1VN08",
       chromebookSourceBesideDell(),
       {kClassDirectory, "BAT0/present", "BAT0/current_now", "BAT0/voltage_now", "BAT0/status"},
       {kClassDirectory, "BAT0/present", "BAT0/capacity", std::string(kUcsi) + "/online",
        "BAT0/status", "BAT0/voltage_now", "BAT0/current_now", std::string(kUcsi) + "/voltage_now",
        std::string(kUcsi) + "/current_now"}},
      {"a measuring USB charger beside Dell PN1VN08",
       measuringChargerBesideDell(),
       {kClassDirectory, "BAT0/present", "charger/online", "charger/voltage_now",
        "charger/current_now", "BAT0/current_now", "BAT0/voltage_now", "BAT0/status"},
       {kClassDirectory, "BAT0/present", "BAT0/capacity", "charger/online", "BAT0/status",
        "BAT0/voltage_now", "BAT0/current_now", "charger/voltage_now", "charger/current_now"}},
      // The battery charges, so the sample reads "PDTR" too: the charger's online read once.
      {"a measuring USB charger offline beside Dell PN1VN08",
       measuringChargerBesideDell("0"),
       {kClassDirectory, "BAT0/present", "charger/online", "BAT0/current_now", "BAT0/voltage_now",
        "BAT0/status"},
       {kClassDirectory, "BAT0/present", "BAT0/capacity", "charger/online", "BAT0/status",
        "BAT0/voltage_now", "BAT0/current_now"}},
      // Contract types listed beside others: the active one tells at every reading.
      {"a charger chip on a plain charger, PD listed, beside Dell PN1VN08",
       measuringChargerBesideDell("1", "SDP [DCP] CDP C PD"),
       {kClassDirectory, "BAT0/present", "charger/online", "charger/usb_type",
        "charger/voltage_now", "charger/current_now", "BAT0/current_now", "BAT0/voltage_now",
        "BAT0/status"},
       {kClassDirectory, "BAT0/present", "BAT0/capacity", "charger/online", "BAT0/status",
        "BAT0/voltage_now", "BAT0/current_now", "charger/usb_type", "charger/voltage_now",
        "charger/current_now"}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    LinuxMachine machine(testCase.state);
    PowerMeter meter(machine.start().iokit());
    ASSERT_TRUE(meter.smc);

    machine.reader.clear();
    static_cast<void>(meter.sample());
    EXPECT_EQ(openedFiles(machine), testCase.sample);

    // The refresh cycle waits 0.9 s after a sample, then polls every 50 ms.
    machine.clock.advance(900ms);
    for (int count = 0; count < 3; ++count) {
      machine.reader.clear();
      poll(meter);
      EXPECT_EQ(openedFiles(machine), testCase.poll);
      machine.clock.advance(50ms);
    }

    machine.reader.clear();
    static_cast<void>(meter.sample());
    EXPECT_EQ(openedFiles(machine), testCase.sample);
  }
}

TEST(LinuxReadingCost, EveryPollAndEverySampleReadsTheHardwareAsItIsNow) {
  LinuxMachine machine(recordedState(kDellCharging));
  iokit::IOKit& io = machine.start().iokit();
  PowerMeter meter(io);
  ASSERT_TRUE(meter.smc);
  ASSERT_EQ(meter.sample().state(), PowerState::charging(false));

  // A poll after the sample's wait.
  machine.set("BAT0", "current_now", "500000");
  machine.clock.advance(900ms);
  EXPECT_EQ(meter.smc->read("B0AC"), 500.0);

  // The next poll, 50 ms on.
  machine.set("BAT0", "current_now", "600000");
  machine.clock.advance(50ms);
  EXPECT_EQ(meter.smc->read("B0AC"), 600.0);

  // A sample right after the poll, with no time between: a new sample reads afresh.
  machine.set("BAT0", "status", "Discharging");
  const PowerSample afterPoll = meter.sample();
  EXPECT_FALSE(afterPoll.isCharging);
  ASSERT_TRUE(afterPoll.battery);
  EXPECT_NEAR(*afterPoll.battery, 12729 * -600 / 1e6, 1e-9);

  // And a second sample at once after the first.
  machine.set("BAT0", "capacity", "97");
  EXPECT_EQ(meter.sample().batteryLevel, 97);
}

TEST(LinuxReadingCost, RequestsWithoutAPauseShareTheirReads) {
  LinuxMachine machine(recordedState(kDellCharging));
  iokit::IOKit& io = machine.start().iokit();
  const iokit::ServiceHandle entry = io.getMatchingService("AppleSmartBattery");
  EXPECT_EQ(io.registryEntryCreateProperty(entry, "IsCharging"), iokit::PropertyValue{true});
  machine.set("BAT0", "status", "Discharging");
  machine.clock.advance(1ms);
  // Same burst: the status read a moment ago.
  EXPECT_EQ(io.registryEntryCreateProperty(entry, "FullyCharged"), iokit::PropertyValue{false});
  EXPECT_EQ(io.registryEntryCreateProperty(entry, "InstantAmperage"),
            iokit::PropertyValue{std::int64_t{413}});
  // A pause longer than the reading gap: read again.
  machine.clock.advance(21ms);
  EXPECT_EQ(io.registryEntryCreateProperty(entry, "InstantAmperage"),
            iokit::PropertyValue{std::int64_t{-413}});
  io.objectRelease(entry);
}

}  // namespace
}  // namespace corvane::linuxpower::testing
