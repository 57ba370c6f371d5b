// Every recorded Linux machine, laid out as a sysfs tree, read through the
// whole stand-in: the battery registry entry, the SMC keys, and the sample the
// power meter takes. Expected values are worked out by hand from the recorded
// numbers (µV, µA, µW → mV, mA; rounded to the nearest).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/LinuxIOKit.h"
#include "src/PowerMeter.h"
#include "src/SMC.h"
#include "tests/platform/linux/LinuxMachine.h"
#include "tests/support/Fixtures.h"
#include "tests/support/SysfsTrees.h"

namespace corvane::linuxpower::testing {
namespace {

using corvane::testing::readFixture;

// Expected battery registry entry. When isServed is false, no entry may exist and the other fields
// go unchecked; otherwise each nullopt field requires that property to be absent, not zero.
struct ExpectedRegistry {
  bool isServed = false;
  std::optional<std::int64_t> currentCapacity{};
  std::optional<bool> externalConnected{};
  std::optional<bool> isCharging{};
  std::optional<bool> fullyCharged{};
  // Millivolts. instantAmperage is signed milliamps: it is negative whenever the status says
  // Discharging, even where the recording holds a positive magnitude, so a recorded 756 mA becomes
  // -756.
  std::optional<std::int64_t> voltage{};
  std::optional<std::int64_t> instantAmperage{};
  // Both are read from inside the AdapterDetails dictionary; adapterVoltage is in millivolts, so a
  // 20 V contract is 20000.
  std::optional<std::int64_t> adapterWatts{};
  std::optional<std::int64_t> adapterVoltage{};
};

// Expected SMC keys, under the same isServed rule. b0av is in mV and b0ac in signed mA; no case
// sets pdtr, so every case requires PDTR to be absent.
struct ExpectedKeys {
  bool isServed = false;
  std::optional<double> b0av{};
  std::optional<double> b0ac{};
  std::optional<double> pdtr{};
};

// Expected power sample. The three powers are in watts, and each is nullopt when the meter cannot
// derive it. ratingWatts and ratingVolts are set together and are compared only when the meter
// reports a rating.
struct ExpectedSample {
  std::optional<double> system{};
  std::optional<double> adapter{};
  std::optional<double> battery{};
  std::optional<std::int64_t> batteryLevel{};
  bool isExternalPowerConnected = false;
  bool isCharging = false;
  bool isFullyCharged = false;
  std::optional<std::int64_t> ratingWatts{};
  std::optional<double> ratingVolts{};
  // A case that sets no state expects a machine with no battery.
  PowerState state = PowerState::noBattery();
};

// Where one machine's supplies come from. Either a recording, whose captured state is picked by
// index, or, when traceRow is set, one row of a sample trace that fills in the supply named by
// traceSupply; in that case state is ignored.
struct Source {
  const char* fixture;
  std::size_t state = 0;
  // For a table of samples: the row.
  std::optional<std::size_t> traceRow{};
  const char* traceSupply = "";
};

// One machine under test: its sources are merged, supplements are laid over them, and the result
// is checked through the registry, the keys and a sample.
struct Case {
  const char* name;
  std::vector<Source> sources{};
  // Attributes the recording does not show, each with the reason in the case's name or below.
  Supplies supplements{};
  ExpectedRegistry registry{};
  ExpectedKeys keys{};
  ExpectedSample sample{};
};

// The recorded USB-PD source, in its capture `state`, beside the recorded charging Dell battery:
// the contract (20 V × 3.25 A = 65 W) is the adapter's rating and never its measured power.
Case chromebookBesideDellCharging(const char* name, std::size_t state) {
  // The battery figures match the plain charging case: 12729 mV × 413 mA = 5257077 µW. The source
  // adds only the 65 W, 20 V rating; adapter and system power stay absent. Both capture states
  // give the same expectations.
  return {
      .name = name,
      .sources = {{.fixture = kChromebookUcsi, .state = state}, {.fixture = kDellCharging}},
      .registry = {.isServed = true,
                   .currentCapacity = 98,
                   .externalConnected = true,
                   .isCharging = true,
                   .fullyCharged = false,
                   .voltage = 12729,
                   .instantAmperage = 413,
                   .adapterWatts = 65,
                   .adapterVoltage = 20000},
      .keys = {.isServed = true, .b0av = 12729, .b0ac = 413},
      .sample = {.battery = 5.257077,
                 .batteryLevel = 98,
                 .isExternalPowerConnected = true,
                 .isCharging = true,
                 .ratingWatts = 65,
                 .ratingVolts = 20.0,
                 .state = PowerState::charging(false)},
  };
}

// Built once, on the first call, as a function-local static. Battery power is the product of the
// rounded mV and mA, not the raw power_now: 12514 × 2399 = 30021086 µW gives 30.021086 W, and the
// trace row's derived 12689 mV × 2023 mA gives 25.669847 W. A discharging battery with no adapter
// has a system draw equal to its drain: 10459 mV × 2654 mA gives 27.758186 W.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {
          // Energy battery: current = power_now / voltage_now = 30021000 / 12514000 A.
          .name = "ThinkPad BAT0 charging, power_now positive",
          .sources = {{.fixture = kThinkPad, .state = 0}},
          .registry = {.isServed = true,
                       .currentCapacity = 69,
                       .externalConnected = true,
                       .isCharging = true,
                       .fullyCharged = false,
                       .voltage = 12514,
                       .instantAmperage = 2399},
          .keys = {.isServed = true, .b0av = 12514, .b0ac = 2399},
          .sample = {.battery = 30.021086,
                     .batteryLevel = 69,
                     .isExternalPowerConnected = true,
                     .isCharging = true,
                     .state = PowerState::charging(false)},
      },
      {
          // power_now is positive here too: the direction comes from the status.
          .name = "ThinkPad BAT0 discharging, power_now positive",
          .sources = {{.fixture = kThinkPad, .state = 1}},
          .registry = {.isServed = true,
                       .currentCapacity = 9,
                       .externalConnected = false,
                       .isCharging = false,
                       .fullyCharged = false,
                       .voltage = 10459,
                       .instantAmperage = -2654},
          .keys = {.isServed = true, .b0av = 10459, .b0ac = -2654},
          .sample = {.system = 27.758186,
                     .battery = -27.758186,
                     .batteryLevel = 9,
                     .state = PowerState::battery()},
      },
      {
          // A Type-C port alone: no battery, and its contract is no measurement, so nothing is
          // served at all.
          .name = "XPS 13 USB-C source offline, no battery",
          .sources = {{.fixture = kXps13Ucsi}},
          .sample = {.state = PowerState::noBattery()},
      },
      {
          // No voltage column in the trace: voltage = power_now / current_now = 25669000 /
          // 2023000 V. charge_now and energy_now are wrong in this firmware; capacity is read.
          .name = "Asahi macsmc-battery charging, first second",
          .sources = {{.fixture = kAsahi, .traceRow = 0, .traceSupply = "macsmc-battery"}},
          .supplements = {{"macsmc-battery", {{"type", "Battery"}, {"status", "Charging"}}}},
          .registry = {.isServed = true,
                       .currentCapacity = 87,
                       .externalConnected = true,
                       .isCharging = true,
                       .fullyCharged = false,
                       .voltage = 12689,
                       .instantAmperage = 2023},
          .keys = {.isServed = true, .b0av = 12689, .b0ac = 2023},
          .sample = {.battery = 25.669847,
                     .batteryLevel = 87,
                     .isExternalPowerConnected = true,
                     .isCharging = true,
                     .state = PowerState::charging(false)},
      },
      {
          .name = "Asahi macsmc-battery charging, sixtieth second",
          .sources = {{.fixture = kAsahi, .traceRow = 7, .traceSupply = "macsmc-battery"}},
          .supplements = {{"macsmc-battery", {{"type", "Battery"}, {"status", "Charging"}}}},
          .registry = {.isServed = true,
                       .currentCapacity = 88,
                       .externalConnected = true,
                       .isCharging = true,
                       .fullyCharged = false,
                       .voltage = 12709,
                       .instantAmperage = 2023},
          .keys = {.isServed = true, .b0av = 12709, .b0ac = 2023},
          .sample = {.battery = 25.710307,
                     .batteryLevel = 88,
                     .isExternalPowerConnected = true,
                     .isCharging = true,
                     .state = PowerState::charging(false)},
      },
      {
          // current = 5460000 / 11400000 A = 478.9 mA. ACPI mains measures nothing: no PDTR.
          .name = "AC0 online, BAT0 charging on energy units",
          .sources = {{.fixture = kAc0Charging}},
          .registry = {.isServed = true,
                       .currentCapacity = 79,
                       .externalConnected = true,
                       .isCharging = true,
                       .fullyCharged = false,
                       .voltage = 11400,
                       .instantAmperage = 479},
          .keys = {.isServed = true, .b0av = 11400, .b0ac = 479},
          .sample = {.battery = 5.4606,
                     .batteryLevel = 79,
                     .isExternalPowerConnected = true,
                     .isCharging = true,
                     .state = PowerState::charging(false)},
      },
      {
          // The udev events carry no TYPE line; the sysfs `type` files say what ACPI names
          // them. No current or power at all: the battery's power is unknown.
          .name = "XPS 15 9550 BAT0 discharging, AC offline, no current_now",
          .sources = {{.fixture = kXps15Discharging}},
          .supplements = {{"BAT0", {{"type", "Battery"}}}, {"AC", {{"type", "Mains"}}}},
          .registry = {.isServed = true,
                       .currentCapacity = 80,
                       .externalConnected = false,
                       .isCharging = false,
                       .fullyCharged = false,
                       .voltage = 12960},
          .keys = {.isServed = true, .b0av = 12960},
          .sample = {.batteryLevel = 80, .state = PowerState::battery()},
      },
      {
          // A USB-type charger still online while the gauge already says Discharging with a
          // positive current: -103584 µA. No voltage recorded, so no battery power.
          .name = "GPD Pocket USB charger online, battery discharging",
          .sources = {{.fixture = kGpdPocket}},
          .registry = {.isServed = true,
                       .currentCapacity = 53,
                       .externalConnected = true,
                       .isCharging = false,
                       .fullyCharged = false,
                       .instantAmperage = -104},
          .keys = {.isServed = true, .b0ac = -104},
          .sample = {.batteryLevel = 53,
                     .isExternalPowerConnected = true,
                     .state = PowerState::onHold()},
      },
      {
          .name = "Chromebook USB-PD source before the fix, no battery",
          .sources = {{.fixture = kChromebookUcsi, .state = 0}},
          .sample = {.state = PowerState::noBattery()},
      },
      // The mis-decoded maxima of the first capture change nothing.
      chromebookBesideDellCharging(
          "Chromebook USB-PD source before the fix beside Dell PN1VN08 battery", 0),
      chromebookBesideDellCharging(
          "Chromebook USB-PD source after the fix beside Dell PN1VN08 battery", 1),
      {
          // The ACPI driver reports a positive magnitude while discharging. Old kernel: the
          // uevent has no TYPE line.
          .name = "Dell M7R9677 BAT0 discharging, current_now positive",
          .sources = {{.fixture = kDellDischarging}},
          .supplements = {{"BAT0", {{"type", "Battery"}}}},
          .registry = {.isServed = true,
                       .currentCapacity = 98,
                       .externalConnected = false,
                       .isCharging = false,
                       .fullyCharged = false,
                       .voltage = 12600,
                       .instantAmperage = -756},
          .keys = {.isServed = true, .b0av = 12600, .b0ac = -756},
          .sample = {.system = 9.5256,
                     .battery = -9.5256,
                     .batteryLevel = 98,
                     .state = PowerState::battery()},
      },
      {
          .name = "Dell PN1VN08 BAT0 charging",
          .sources = {{.fixture = kDellCharging}},
          .registry = {.isServed = true,
                       .currentCapacity = 98,
                       .externalConnected = true,
                       .isCharging = true,
                       .fullyCharged = false,
                       .voltage = 12729,
                       .instantAmperage = 413},
          .keys = {.isServed = true, .b0av = 12729, .b0ac = 413},
          .sample = {.battery = 5.257077,
                     .batteryLevel = 98,
                     .isExternalPowerConnected = true,
                     .isCharging = true,
                     .state = PowerState::charging(false)},
      },
      {
          // Full on AC with power_now gone: no battery power, the status decides: charged.
          .name = "XPS 15 BAT1 full without power_now",
          .sources = {{.fixture = kXps15Full}},
          .supplements = {{"BAT1", {{"type", "Battery"}}}},
          .registry = {.isServed = true,
                       .currentCapacity = 100,
                       .externalConnected = true,
                       .isCharging = false,
                       .fullyCharged = true,
                       .voltage = 12782},
          .keys = {.isServed = true, .b0av = 12782},
          .sample = {.batteryLevel = 100,
                     .isExternalPowerConnected = true,
                     .isFullyCharged = true,
                     .state = PowerState::charged()},
      },
  };
  // This is a reference to the static, so it stays valid for the rest of the program.
  return all;
}

// Each source's supplies and directories are merged in order into one state, so a recorded power
// source and a recorded battery can sit side by side. Supplements are applied last, so they
// override or add single attributes, such as a type missing from an old uevent.
MachineState stateOf(const Case& testCase) {
  MachineState merged;
  for (const Source& source : testCase.sources) {
    const std::string text = readFixture(source.fixture);
    // traceRow takes precedence: when it is set, the text is read as a trace; otherwise it is read
    // as a recording, and its state-th capture is used.
    MachineState state = source.traceRow
                             ? stateFromTraceRow(text, *source.traceRow, source.traceSupply)
                             : statesFromRecording(text).at(source.state);
    merged.supplies.merge(state.supplies);
    merged.directories.merge(state.directories);
  }
  for (const auto& [supply, attributes] : testCase.supplements) {
    for (const auto& [attribute, value] : attributes) {
      merged.supplies[supply][attribute] = value;
    }
  }
  return merged;
}

// Returns the integer value of a property, or, when key is given, of the entry under key inside
// it. A missing property or a missing key gives nullopt, which lets an expected nullopt test for
// absence.
std::optional<std::int64_t> integerProperty(iokit::IOKit& io, iokit::ServiceHandle entry,
                                            std::string_view name,
                                            std::optional<std::string_view> key = {}) {
  const auto value = io.registryEntryCreateProperty(entry, name);
  if (!value) {
    return std::nullopt;
  }
  if (!key) {
    return value->integer();
  }
  const iokit::PropertyValue* nested = value->find(*key);
  return nested ? nested->integer() : std::nullopt;
}

// The boolean counterpart: a property that is not there gives nullopt.
std::optional<bool> booleanProperty(iokit::IOKit& io, iokit::ServiceHandle entry,
                                    std::string_view name) {
  const auto value = io.registryEntryCreateProperty(entry, name);
  return value ? value->boolean() : std::nullopt;
}

// Presence must match before the values are compared to within 1e-9. An ASSERT in this void helper
// returns only from the helper, so the calling check goes on to its next value.
void expectNear(std::optional<double> actual, std::optional<double> expected) {
  ASSERT_EQ(actual.has_value(), expected.has_value());
  if (expected) {
    EXPECT_NEAR(*actual, *expected, 1e-9);
  }
}

// Handle 0 means no battery service. A mismatch with isServed stops this check; when no entry is
// served and none is expected, there is nothing more to compare.
void checkRegistry(iokit::IOKit& io, const ExpectedRegistry& expected) {
  const iokit::ServiceHandle entry = io.getMatchingService("AppleSmartBattery");
  ASSERT_EQ(entry != 0, expected.isServed);
  if (entry == 0) {
    return;
  }
  EXPECT_EQ(integerProperty(io, entry, "CurrentCapacity"), expected.currentCapacity);
  EXPECT_EQ(booleanProperty(io, entry, "ExternalConnected"), expected.externalConnected);
  EXPECT_EQ(booleanProperty(io, entry, "IsCharging"), expected.isCharging);
  EXPECT_EQ(booleanProperty(io, entry, "FullyCharged"), expected.fullyCharged);
  EXPECT_EQ(integerProperty(io, entry, "Voltage"), expected.voltage);
  EXPECT_EQ(integerProperty(io, entry, "InstantAmperage"), expected.instantAmperage);
  // Only the two cases with a USB-PD contract beside the battery expect these nested values.
  EXPECT_EQ(integerProperty(io, entry, "AdapterDetails", "Watts"), expected.adapterWatts);
  EXPECT_EQ(integerProperty(io, entry, "AdapterDetails", "AdapterVoltage"),
            expected.adapterVoltage);
  // No recording has a readable energy counter, and no Linux source has charger data.
  EXPECT_FALSE(io.registryEntryCreateProperty(entry, "PowerTelemetryData"));
  EXPECT_FALSE(io.registryEntryCreateProperty(entry, "ChargerData"));
  io.objectRelease(entry);
}

void checkKeys(iokit::IOKit& io, const ExpectedKeys& expected) {
  const auto smc = SMC::open(io);
  ASSERT_EQ(smc != nullptr, expected.isServed);
  if (!smc) {
    return;
  }
  expectNear(smc->read("B0AV"), expected.b0av);
  expectNear(smc->read("B0AC"), expected.b0ac);
  expectNear(smc->read("PDTR"), expected.pdtr);
  // PSTR is required to be absent on every recorded machine.
  EXPECT_FALSE(smc->read("PSTR"));
}

// Takes one sample through a fresh meter and compares every field. isSlowCharging must be false in
// every case. The rating's volts are compared with EXPECT_DOUBLE_EQ, which allows a few units in
// the last place, while its watts must match exactly.
void checkSample(iokit::IOKit& io, const ExpectedSample& expected) {
  PowerMeter meter(io);
  const PowerSample sample = meter.sample();
  expectNear(sample.system, expected.system);
  expectNear(sample.adapter, expected.adapter);
  expectNear(sample.battery, expected.battery);
  EXPECT_EQ(sample.batteryLevel, expected.batteryLevel);
  EXPECT_EQ(sample.isExternalPowerConnected, expected.isExternalPowerConnected);
  EXPECT_EQ(sample.isCharging, expected.isCharging);
  EXPECT_EQ(sample.isFullyCharged, expected.isFullyCharged);
  EXPECT_FALSE(sample.isSlowCharging);
  ASSERT_EQ(sample.adapterRating.has_value(), expected.ratingWatts.has_value());
  if (sample.adapterRating) {
    EXPECT_EQ(sample.adapterRating->watts, *expected.ratingWatts);
    EXPECT_DOUBLE_EQ(sample.adapterRating->volts, *expected.ratingVolts);
  }
  EXPECT_EQ(sample.state(), expected.state);
}

// Every case runs under both tree layouts, each in a fresh temporary tree with its own fake clock.
// The clock is never advanced, so the registry, the keys and the sample are all read at one
// instant.
TEST(RecordedLinuxMachines, ServeTheRegistryKeysAndSampleWorkedOutByHand) {
  for (const Case& testCase : cases()) {
    for (const Layout layout : {Layout::linksIntoDevices, Layout::plainDirectories}) {
      SCOPED_TRACE(std::string(testCase.name) + (layout == Layout::plainDirectories
                                                     ? " (plain directories)"
                                                     : " (links into devices)"));
      TemporaryTree tree;
      const std::string root = writeState(tree, stateOf(testCase), layout);
      FakeClock clock;
      auto stand = makeLinuxIOKit(
          {.clock = clock.function(), .paths = {root, tree.path() + "/class/powercap"}});
      // The test hooks must agree with what the registry and key checks expect before those checks
      // run.
      EXPECT_EQ(stand->hasBatteryServiceForTesting(), testCase.registry.isServed);
      EXPECT_EQ(stand->hasSmcServiceForTesting(), testCase.keys.isServed);
      checkRegistry(stand->iokit(), testCase.registry);
      checkKeys(stand->iokit(), testCase.keys);
      checkSample(stand->iokit(), testCase.sample);
    }
  }
}

// Checks the parsed recordings themselves: how many states were captured, and that attribute
// values are kept as written. A leading space in serial_number survives; a cut-off name such as
// energy_full_ or t never becomes an attribute; a subdirectory is listed under directories;
// usb_type keeps its bracketed active type.
TEST(RecordedLinuxMachines, RecordingsGiveTheirMachineStates) {
  // The cut and wrapped lines of the recordings, as the trees take them.
  const auto thinkPad = statesFromRecording(readFixture(kThinkPad));
  ASSERT_EQ(thinkPad.size(), 2u);
  EXPECT_EQ(thinkPad[0].supplies.at("BAT0").at("voltage_now"), "12514000");
  EXPECT_EQ(thinkPad[0].supplies.at("BAT0").at("serial_number"), " 1242");
  EXPECT_FALSE(thinkPad[0].supplies.at("BAT0").contains("energy_full_"));
  EXPECT_TRUE(thinkPad[1].directories.at("BAT0").contains("power"));

  const auto ucsi = statesFromRecording(readFixture(kXps13Ucsi));
  ASSERT_EQ(ucsi.size(), 1u);
  EXPECT_EQ(ucsi[0].supplies.at("ucsi-source-psy-USBC000:001").at("usb_type"), "[C] PD PD_PPS");

  const auto chromebook = statesFromRecording(readFixture(kChromebookUcsi));
  ASSERT_EQ(chromebook.size(), 2u);
  EXPECT_EQ(chromebook[1].supplies.at("ucsi-source-psy-cros_ec_ucsi.4.auto2").at("voltage_max"),
            "20000000");

  const auto gpd = statesFromRecording(readFixture(kGpdPocket));
  ASSERT_EQ(gpd.size(), 1u);
  EXPECT_EQ(gpd[0].supplies.at("bq24190-charger").at("online"), "1");
  EXPECT_FALSE(gpd[0].supplies.at("max170xx_battery").contains("t"));
}

}  // namespace
}  // namespace corvane::linuxpower::testing
