// What a poll ("PDTR" and "B0AC", whose current is checked against the
// battery's voltage) and a sample cost in files read, counted on recorded
// machines, and that a value is served again only while it is less than
// 20 ms old, whatever reading asks for it.

#include <gtest/gtest.h>

#include <chrono>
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

TEST(LinuxReadingCost, APollReadsOnlyWhatItsTwoKeysNeedAndASampleEachAttributeOnce) {
  struct Case {
    const char* name;
    MachineState state;
    std::vector<std::string> poll;
    std::vector<std::string> sample;
  };
  const Case cases[] = {
      {"Dell M7R9677: charge units, no adapter supply",
       recordedState(kDellDischarging, 0, {{"BAT0", {{"type", "Battery"}}}}),
       {"BAT0/current_now", "BAT0/voltage_now", "BAT0/status"},
       {kClassDirectory, "BAT0/present", "BAT0/capacity", "BAT0/status", "BAT0/voltage_now",
        "BAT0/current_now"}},
      {"AC0 and BAT0 in energy units",
       recordedState(kAc0Charging),
       {"BAT0/power_now", "BAT0/voltage_now", "BAT0/status"},
       {kClassDirectory, "BAT0/present", "BAT0/capacity", "AC0/online", "BAT0/status",
        "BAT0/voltage_now", "BAT0/power_now"}},
      {"Chromebook USB-PD source beside Dell PN1VN08",
       chromebookSourceBesideDell(),
       {"BAT0/current_now", "BAT0/voltage_now", "BAT0/status"},
       {kClassDirectory, "BAT0/present", "BAT0/capacity", std::string(kUcsi) + "/online",
        "BAT0/status", "BAT0/voltage_now", "BAT0/current_now", std::string(kUcsi) + "/voltage_now",
        std::string(kUcsi) + "/current_now"}},
      {"a measuring USB charger beside Dell PN1VN08",
       measuringChargerBesideDell(),
       {"charger/online", "charger/voltage_now", "charger/current_now", "BAT0/current_now",
        "BAT0/voltage_now", "BAT0/status"},
       {kClassDirectory, "BAT0/present", "BAT0/capacity", "charger/online", "BAT0/status",
        "BAT0/voltage_now", "BAT0/current_now", "charger/voltage_now", "charger/current_now"}},
      // The battery charges, so the sample reads "PDTR" too: the charger's online read once.
      {"a measuring USB charger offline beside Dell PN1VN08",
       measuringChargerBesideDell("0"),
       {"charger/online", "BAT0/current_now", "BAT0/voltage_now", "BAT0/status"},
       {kClassDirectory, "BAT0/present", "BAT0/capacity", "charger/online", "BAT0/status",
        "BAT0/voltage_now", "BAT0/current_now"}},
      // Contract types listed beside others: the active one tells at every reading.
      {"a charger chip on a plain charger, PD listed, beside Dell PN1VN08",
       measuringChargerBesideDell("1", "SDP [DCP] CDP C PD"),
       {"charger/online", "charger/usb_type", "charger/voltage_now", "charger/current_now",
        "BAT0/current_now", "BAT0/voltage_now", "BAT0/status"},
       {kClassDirectory, "BAT0/present", "BAT0/capacity", "charger/online", "BAT0/status",
        "BAT0/voltage_now", "BAT0/current_now", "charger/usb_type", "charger/voltage_now",
        "charger/current_now"}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    LinuxMachine machine(testCase.state);
    PowerMeter meter(machine.start().iokit());
    ASSERT_TRUE(meter.smc);

    machine.clock.advance(1s);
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

    // Each attribute was made a kept file at its first read; later reads reuse it.
    const std::size_t keptFiles = machine.reader.keptFiles;
    machine.reader.clear();
    static_cast<void>(meter.sample());
    EXPECT_EQ(openedFiles(machine), testCase.sample);
    machine.clock.advance(900ms);
    poll(meter);
    EXPECT_EQ(machine.reader.keptFiles, keptFiles);
  }
}

TEST(LinuxReadingCost, PollsAndSamplesReadTheHardwareAsItWasAtMostTwentyMillisecondsAgo) {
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

  // A sample at once after the poll shares what the poll has just read.
  machine.set("BAT0", "status", "Discharging");
  machine.set("BAT0", "current_now", "700000");
  machine.clock.advance(19ms);
  const PowerSample atOnce = meter.sample();
  ASSERT_TRUE(atOnce.battery);
  EXPECT_NEAR(*atOnce.battery, 12729 * 600 / 1e6, 1e-9);

  // 20 ms after the poll, everything is read again.
  machine.clock.advance(1ms);
  const PowerSample later = meter.sample();
  EXPECT_FALSE(later.isCharging);
  ASSERT_TRUE(later.battery);
  EXPECT_NEAR(*later.battery, 12729 * -700 / 1e6, 1e-9);
}

// An SMC key (four characters) or a registry property, as a number (Booleans as 0 or 1).
std::optional<double> readingOf(iokit::IOKit& io, SMC& smc, const std::string& name) {
  if (name.size() == 4) {
    return smc.read(name);
  }
  const iokit::ServiceHandle entry = io.getMatchingService("AppleSmartBattery");
  const auto value = io.registryEntryCreateProperty(entry, name);
  io.objectRelease(entry);
  if (!value) {
    return std::nullopt;
  }
  if (const auto number = value->integer()) {
    return static_cast<double>(*number);
  }
  if (const auto flag = value->boolean()) {
    return *flag ? 1.0 : 0.0;
  }
  return std::nullopt;
}

TEST(LinuxReadingCost, AValueReadLessThanTwentyMillisecondsAgoIsReusedWhateverAskedForIt) {
  // Dell PN1VN08 charging 413 mA at 12729 mV, 98 %. The first reading reads an attribute; it
  // changes; a second reading that needs it comes 19 ms or 20 ms later.
  struct Case {
    const char* first;
    Change change;
    const char* second;
    std::optional<double> reused;
    std::optional<double> fresh;
  };
  const Case cases[] = {
      {"IsCharging", {"BAT0", "status", "Discharging\n"}, "B0AC", 413.0, -413.0},
      {"B0AC", {"BAT0", "status", "Discharging\n"}, "IsCharging", 1.0, 0.0},
      {"B0AC", {"BAT0", "status", "Discharging\n"}, "InstantAmperage", 413.0, -413.0},
      {"InstantAmperage", {"BAT0", "current_now", "500000\n"}, "B0AC", 413.0, 500.0},
      {"CurrentCapacity", {"BAT0", "capacity", "97\n"}, "CurrentCapacity", 98.0, 97.0},
      {"B0AV", {"BAT0", "voltage_now", "12000000\n"}, "Voltage", 12729.0, 12000.0},
      {"Voltage", {"BAT0", "voltage_now", "12000000\n"}, "B0AV", 12729.0, 12000.0},
      {"FullyCharged", {"BAT0", "status", "Full\n"}, "FullyCharged", 0.0, 1.0},
  };
  for (const Case& testCase : cases) {
    for (const bool isFresh : {false, true}) {
      SCOPED_TRACE(std::string(testCase.first) + " then " + testCase.second +
                   (isFresh ? " 20 ms later" : " 19 ms later"));
      LinuxMachine machine(recordedState(kDellCharging));
      iokit::IOKit& io = machine.start().iokit();
      const auto smc = SMC::open(io);
      ASSERT_TRUE(smc);
      machine.clock.advance(1s);
      static_cast<void>(readingOf(io, *smc, testCase.first));
      apply(machine, testCase.change);
      machine.clock.advance(isFresh ? 20ms : 19ms);
      EXPECT_EQ(readingOf(io, *smc, testCase.second), isFresh ? testCase.fresh : testCase.reused);
    }
  }
}

}  // namespace
}  // namespace corvane::linuxpower::testing
