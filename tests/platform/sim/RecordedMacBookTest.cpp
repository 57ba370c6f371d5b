// The power meter on registry entries recorded on real Macs, loaded into the
// emulated MacBook: once from the registry alone (no SMC service), and once
// with SMC readings chosen to fit the recorded state. Every expected value is
// worked out by hand from the recording and written here as a literal.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/EmulatedMacBook.h"
#include "platform/sim/IoregRecording.h"
#include "src/PowerMeter.h"
#include "tests/support/Fixtures.h"
#include "tests/support/RecordingIOKit.h"

namespace corvane::sim {
namespace {

using corvane::testing::readFixture;
using iokit::PropertyDictionary;
using iokit::PropertyValue;
using Names = std::vector<std::string>;

// SMC readings in the keys' units; an empty one fails its reads.
struct SmcReadings {
  std::optional<double> pstr;  // watts
  std::optional<double> pdtr;  // watts
  std::optional<double> b0av;  // millivolts
  std::optional<double> b0ac;  // milliamperes
};

struct Expected {
  std::optional<double> system;
  std::optional<double> adapter;
  std::optional<double> battery;
  std::optional<std::int64_t> batteryLevel;
  bool isExternalPowerConnected;
  bool isCharging;
  bool isFullyCharged;
  bool isSlowCharging;
  std::optional<AdapterRating> adapterRating;
  PowerState state;
};

struct Case {
  std::string file;
  // Properties the excerpt lost and its source states (for instance "on AC"), set over it.
  PropertyDictionary completion;
  // Empty: the machine has no SMC service.
  std::optional<SmcReadings> smc;
  Expected expected;
  Names smcReads;
  Names fetches;
};

const std::string kRaycast = "macos-ioreg-xml_raycast-15996_on-battery_head-excerpt.txt";
const std::string kMagSafe =
    "macos-ioreg_grischard-magsafe-100W_ac-full_whatcable-154_excerpts.txt";
const std::string kM1Full = "macos-ioreg_m1pro-MacBookPro18-1_ac-full-45W_grep-filtered.txt";
const std::string kM1Charging = "macos-ioreg_m1pro-MacBookPro18-1_charging-45W_grep-filtered.txt";
const std::string kM2NoDetails =
    "macos-ioreg_m2max-Mac14-6_ac-power-no-adapter-details_excerpt.txt";
const std::string kM2Discharging =
    "macos-ioreg_m2max-Mac14-6_adapter-attached-but-discharging_excerpts.txt";
const std::string kM2Unplugged =
    "macos-ioreg_m2max-Mac14-6_battery-nothing-plugged_head-excerpt.txt";
const std::string kM2TwoAdapters = "macos-ioreg_m2max-Mac14-6_two-adapters-listed_head-excerpt.txt";
const std::string kM4Pro =
    "macos-ioreg_m4pro-16in_70W-apple-adapter_no-PowerTelemetryData_batt-73_head-excerpt.txt";

const PropertyValue kYes{true};

// Every sample starts with these, in this order.
const Names kFlags = {"CurrentCapacity", "ExternalConnected", "IsCharging", "FullyCharged",
                      "ChargerData"};

Names flagsThen(const Names& more) {
  Names all = kFlags;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

const auto kNothing = std::nullopt;

const Case kCases[] = {
    // On battery, XML form. The excerpt has no CurrentCapacity, no Voltage and no telemetry:
    // BatteryData, which would have held more, is cut and not read at all.
    {kRaycast,
     {},
     std::nullopt,
     {kNothing, kNothing, kNothing, kNothing, false, false, false, false, kNothing,
      PowerState::noBattery()},
     {},
     flagsThen({"Voltage", "PowerTelemetryData"})},
    // Amperage -1889 mA at a chosen 11500 mV: 11500 × -1889 / 10^6 = -21.7235 W, drawn by the
    // system since nothing is plugged in.
    {kRaycast,
     {},
     SmcReadings{9.5, kNothing, 11500, -1889},
     {21.7235, kNothing, -21.7235, kNothing, false, false, false, false, kNothing,
      PowerState::noBattery()},
     {"B0AV", "B0AC"},
     kFlags},

    // MagSafe, full, on AC: but the excerpts lost "ExternalConnected" (cut at "Am), so the
    // registry reads as on battery; no Voltage, so the system is SystemLoad 14362 mW.
    {kMagSafe,
     {},
     std::nullopt,
     {14.362, kNothing, kNothing, 100, false, false, false, false, kNothing, PowerState::battery()},
     {},
     flagsThen({"Voltage", "PowerTelemetryData"})},
    // With the recorded state restored (on AC, full): AdapterDetails Watts 100, AdapterVoltage
    // 20000 mV → (100, 20.0); no ChargerData in the excerpts → not slow.
    {kMagSafe,
     {{"ExternalConnected", kYes}, {"FullyCharged", kYes}},
     std::nullopt,
     {14.362, kNothing, kNothing, 100, true, false, true, false, AdapterRating{100, 20.0},
      PowerState::charged()},
     {},
     flagsThen({"Voltage", "AdapterDetails", "AdapterDetails", "PowerTelemetryData"})},
    // InstantAmperage 0 as B0AC at 12950 mV: battery 0 W; PDTR 14.5 W all goes to the system.
    {kMagSafe,
     {{"ExternalConnected", kYes}, {"FullyCharged", kYes}},
     SmcReadings{14.25, 14.5, 12950, 0},
     {14.5, 14.5, 0.0, 100, true, false, true, false, AdapterRating{100, 20.0},
      PowerState::charged()},
     {"B0AV", "B0AC", "PDTR"},
     flagsThen({"AdapterDetails", "AdapterDetails"})},

    // grep-filtered: no CurrentCapacity, ExternalConnected or top-level Voltage (BatteryData's
    // own "Voltage"=12691 is nested and not the property). SlowChargingReason 0; SystemLoad
    // 14960 mW.
    {kM1Full,
     {},
     std::nullopt,
     {14.96, kNothing, kNothing, kNothing, false, false, false, false, kNothing,
      PowerState::noBattery()},
     {},
     flagsThen({"Voltage", "PowerTelemetryData"})},
    // Completed as system_profiler saw it (100 %, on AC, full); B0AV 12690 (the raw battery
    // voltage), B0AC 0: battery 0 W, PDTR 15 W → system 15 W; 45 W at 20000 mV.
    {kM1Full,
     {{"CurrentCapacity", PropertyValue{std::int64_t{100}}},
      {"ExternalConnected", kYes},
      {"FullyCharged", kYes}},
     SmcReadings{14.75, 15.0, 12690, 0},
     {15.0, 15.0, 0.0, 100, true, false, true, false, AdapterRating{45, 20.0},
      PowerState::charged()},
     {"B0AV", "B0AC", "PDTR"},
     flagsThen({"AdapterDetails", "AdapterDetails"})},

    // Charging: Voltage 11928 mV × InstantAmperage 1926 mA = 22973328 / 10^6 = 22.973328 W
    // into the battery (the recording's BatteryPower is 22973 mW). ExternalConnected was cut
    // by the grep, so the registry reads as on battery: nothing discharges, system 0.
    {kM1Charging,
     {},
     std::nullopt,
     {0.0, kNothing, 22.973328, kNothing, false, true, false, false, kNothing,
      PowerState::noBattery()},
     {},
     flagsThen({"Voltage", "InstantAmperage"})},
    // Completed (71 %, on AC): without an SMC the system is SystemLoad 19852 mW; the most
    // registry fetches a sample can make.
    {kM1Charging,
     {{"CurrentCapacity", PropertyValue{std::int64_t{71}}}, {"ExternalConnected", kYes}},
     std::nullopt,
     {19.852, kNothing, 22.973328, 71, true, true, false, false, AdapterRating{45, 20.0},
      PowerState::charging(false)},
     {},
     flagsThen(
         {"Voltage", "InstantAmperage", "AdapterDetails", "AdapterDetails", "PowerTelemetryData"})},
    // With the SMC: PDTR 42.75 W − 22.973328 W into the battery = 19.776672 W for the system.
    {kM1Charging,
     {{"CurrentCapacity", PropertyValue{std::int64_t{71}}}, {"ExternalConnected", kYes}},
     SmcReadings{19.5, 42.75, 11928, 1926},
     {19.776672, 42.75, 22.973328, 71, true, true, false, false, AdapterRating{45, 20.0},
      PowerState::charging(false)},
     {"B0AV", "B0AC", "PDTR"},
     flagsThen({"AdapterDetails", "AdapterDetails"})},

    // AdapterDetails {"FamilyCode"=0}: no Watts. No Voltage; SystemLoad 17265 mW.
    {kM2NoDetails,
     {},
     std::nullopt,
     {17.265, kNothing, kNothing, kNothing, false, false, false, false, kNothing,
      PowerState::noBattery()},
     {},
     flagsThen({"Voltage", "PowerTelemetryData"})},
    // Completed (powered from outside); PDTR unreadable, so the system comes from PSTR even
    // though the battery's 0 W is known: all four SMC reads. No Watts → no rating, and
    // AdapterVoltage is not read.
    {kM2NoDetails,
     {{"ExternalConnected", kYes}},
     SmcReadings{17.25, kNothing, 12400, 0},
     {17.25, kNothing, 0.0, kNothing, true, false, false, false, kNothing, PowerState::noBattery()},
     {"B0AV", "B0AC", "PDTR", "PSTR"},
     flagsThen({"AdapterDetails"})},

    // Adapter attached (ExternalConnected Yes, 100 W at 20000 mV) yet discharging. No Voltage
    // in the excerpts, no SMC: system from SystemLoad 5844 mW.
    {kM2Discharging,
     {},
     std::nullopt,
     {5.844, kNothing, kNothing, kNothing, true, false, false, false, AdapterRating{100, 20.0},
      PowerState::noBattery()},
     {},
     flagsThen({"Voltage", "AdapterDetails", "AdapterDetails", "PowerTelemetryData"})},
    // InstantAmperage -483 mA (printed 18446744073709551133) at the raw 12100 mV:
    // 12100 × -483 / 10^6 = -5.8443 W; the adapter gives 0 W (SystemPowerIn 0), so the
    // system draws 0 − (−5.8443) = 5.8443 W from the battery.
    {kM2Discharging,
     {},
     SmcReadings{5.75, 0.0, 12100, -483},
     {5.8443, 0.0, -5.8443, kNothing, true, false, false, false, AdapterRating{100, 20.0},
      PowerState::noBattery()},
     {"B0AV", "B0AC", "PDTR"},
     flagsThen({"AdapterDetails", "AdapterDetails"})},
    // With a level of our choosing (the excerpts have none), the state shows what happened:
    // the adapter can’t keep up.
    {kM2Discharging,
     {{"CurrentCapacity", PropertyValue{std::int64_t{64}}}},
     SmcReadings{5.75, 0.0, 12100, -483},
     {5.8443, 0.0, -5.8443, 64, true, false, false, false, AdapterRating{100, 20.0},
      PowerState::assisted()},
     {"B0AV", "B0AC", "PDTR"},
     flagsThen({"AdapterDetails", "AdapterDetails"})},

    // Nothing plugged in, 80 %: no Voltage, no telemetry, no SMC → no system figure at all.
    {kM2Unplugged,
     {},
     std::nullopt,
     {kNothing, kNothing, kNothing, 80, false, false, false, false, kNothing,
      PowerState::battery()},
     {},
     flagsThen({"Voltage", "PowerTelemetryData"})},
    // 12400 mV × -1250 mA = -15.5 W; the system draws 15.5 W and PSTR is not read.
    {kM2Unplugged,
     {},
     SmcReadings{15.25, kNothing, 12400, -1250},
     {15.5, kNothing, -15.5, 80, false, false, false, false, kNothing, PowerState::battery()},
     {"B0AV", "B0AC"},
     kFlags},

    // Head of the entry only: 80 %, two adapters listed in AppleRawAdapterDetails, which the
    // meter does not read.
    {kM2TwoAdapters,
     {},
     std::nullopt,
     {kNothing, kNothing, kNothing, 80, false, false, false, false, kNothing,
      PowerState::battery()},
     {},
     flagsThen({"Voltage", "PowerTelemetryData"})},
    // B0AC unreadable and no Voltage in the registry: no battery figure, system from PSTR.
    {kM2TwoAdapters,
     {},
     SmcReadings{9.5, 60.0, 12350, kNothing},
     {9.5, kNothing, kNothing, 80, false, false, false, false, kNothing, PowerState::battery()},
     {"B0AV", "B0AC", "PSTR"},
     flagsThen({"Voltage"})},

    // 70 %, no PowerTelemetryData (as its reporter found), no Voltage in the head excerpt.
    {kM4Pro,
     {},
     std::nullopt,
     {kNothing, kNothing, kNothing, 70, false, false, false, false, kNothing,
      PowerState::battery()},
     {},
     flagsThen({"Voltage", "PowerTelemetryData"})},
    // The 70 W adapter attached: 12800 mV × 1500 mA = 19.2 W into the battery, PDTR 68 W →
    // system 48.8 W. Only AppleRawAdapterDetails (Watts 68) is in the excerpt, not
    // AdapterDetails, so there is no rating.
    {kM4Pro,
     {{"ExternalConnected", kYes}},
     SmcReadings{23.5, 68.0, 12800, 1500},
     {48.8, 68.0, 19.2, 70, true, false, false, false, kNothing, PowerState::charging(false)},
     {"B0AV", "B0AC", "PDTR"},
     flagsThen({"AdapterDetails"})},
};

void expectNear(const std::optional<double>& actual, const std::optional<double>& expected,
                const char* field) {
  SCOPED_TRACE(field);
  ASSERT_EQ(actual.has_value(), expected.has_value());
  if (expected) {
    EXPECT_NEAR(*actual, *expected, 1e-9);
  }
}

TEST(RecordedMacBook, MeterTakesTheSampleWorkedOutFromEachRecording) {
  for (const Case& testCase : kCases) {
    SCOPED_TRACE(testCase.file + (testCase.smc ? " with SMC" : " registry only") +
                 (testCase.completion.empty() ? "" : ", completed"));
    EmulatedMacBook macBook({.hasSmc = testCase.smc.has_value()});
    macBook.battery().replaceAll(parseIoregRecording(readFixture("macos-ioreg/" + testCase.file)));
    for (const auto& [name, value] : testCase.completion) {
      macBook.battery().set(name, value);
    }
    if (testCase.smc) {
      macBook.setReading("PSTR", testCase.smc->pstr);
      macBook.setReading("PDTR", testCase.smc->pdtr);
      macBook.setReading("B0AV", testCase.smc->b0av);
      macBook.setReading("B0AC", testCase.smc->b0ac);
    }
    testing::RecordingIOKit recording(macBook.iokit());
    PowerMeter meter(recording);
    recording.clear();

    const PowerSample sample = meter.sample();

    const Expected& expected = testCase.expected;
    expectNear(sample.system, expected.system, "system");
    expectNear(sample.adapter, expected.adapter, "adapter");
    expectNear(sample.battery, expected.battery, "battery");
    EXPECT_EQ(sample.batteryLevel, expected.batteryLevel);
    EXPECT_EQ(sample.isExternalPowerConnected, expected.isExternalPowerConnected);
    EXPECT_EQ(sample.isCharging, expected.isCharging);
    EXPECT_EQ(sample.isFullyCharged, expected.isFullyCharged);
    EXPECT_EQ(sample.isSlowCharging, expected.isSlowCharging);
    ASSERT_EQ(sample.adapterRating.has_value(), expected.adapterRating.has_value());
    if (expected.adapterRating) {
      EXPECT_EQ(sample.adapterRating->watts, expected.adapterRating->watts);
      EXPECT_EQ(sample.adapterRating->volts, expected.adapterRating->volts);
    }
    EXPECT_EQ(sample.state(), expected.state);
    EXPECT_EQ(recording.smcReads(), testCase.smcReads);
    EXPECT_EQ(recording.propertyFetches, testCase.fetches);
  }
}

}  // namespace
}  // namespace corvane::sim
