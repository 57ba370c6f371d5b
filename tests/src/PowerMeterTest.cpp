/*
 * Exercises PowerMeter, which gathers one PowerSample from SMC keys and battery registry
 * properties, against an in-memory IOKit whose recorder logs every SMC read and property fetch.
 * Machine sets up the keys and the battery entry. Each table case states what the machine holds,
 * the sample expected and exactly which reads were made. The tests thus pin both the combination
 * rules (battery watts from voltage times current, system from adapter minus battery, and the
 * fallbacks to other sources) and the order in which sources are tried. Later tests check the
 * registry flags, non-finite and wrong-kind readings, and that the meter releases what it opened.
 */
#include "src/PowerMeter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/iokit/UserSpaceIOKit.h"
#include "platform/smc/SmcUserClient.h"
#include "src/PowerPanel.h"
#include "src/SMC.h"
#include "tests/support/RecordingIOKit.h"

namespace corvane {
namespace {

using iokit::PropertyDictionary;
using iokit::PropertyValue;

// These are short builders for the property kinds a registry entry can return, so the tables stay
// compact.
PropertyValue integer(std::int64_t value) {
  return PropertyValue{value};
}
PropertyValue flag(bool value) {
  return PropertyValue{value};
}
PropertyValue dictionary(PropertyDictionary entries) {
  return PropertyValue{std::move(entries)};
}

// A battery registry entry backed by a map. A name not in the map reads as absent.
class BatteryEntry final : public iokit::RegistryEntry {
 public:
  std::map<std::string, PropertyValue, std::less<>> properties;

  // The transparent comparator lets find take the string_view without building a std::string.
  std::optional<PropertyValue> property(std::string_view name) override {
    auto found = properties.find(name);
    if (found == properties.end()) {
      return std::nullopt;
    }
    return found->second;
  }
};

// An SMC key table and a battery entry, each present or not, behind a recording IOKit. The SMC
// knows all four keys from the start, and a key without a value fails its read, so that every
// read the meter attempts shows up as a read request.
struct Machine {
  explicit Machine(bool hasSmc = true, bool hasBattery = true) {
    for (const char* name : {"PSTR", "PDTR"}) {
      // The power keys are 4-byte "flt " keys and the battery keys are 2-byte integers. B0AC is
      // signed because it goes negative while discharging.
      smc.setKey(name, smc::KeyDefinition{"flt ", 4, [] { return std::optional<double>(); }});
    }
    smc.setKey("B0AV", smc::KeyDefinition{"ui16", 2, [] { return std::optional<double>(); }});
    smc.setKey("B0AC", smc::KeyDefinition{"si16", 2, [] { return std::optional<double>(); }});
    // Each service is registered only when asked for, so a meter can be built on a machine lacking
    // the SMC, the battery or both. The SMC service has no registry entry and the battery has no
    // SMC client.
    if (hasSmc) {
      kernel.addService("AppleSMC", nullptr, &smc);
    }
    if (hasBattery) {
      kernel.addService("AppleSmartBattery", &battery, nullptr);
    }
  }

  // Replaces the key's definition with one that always reads value, so a later setKey of the same
  // name wins over an earlier one.
  void setKey(const char* name, const char* type, std::uint32_t size, double value) {
    smc.setKey(name, smc::KeyDefinition{type, size, [value] { return value; }});
  }
  void setPower(const char* name, double watts) { setKey(name, "flt ", 4, watts); }

  smc::SmcUserClient smc;
  BatteryEntry battery;
  iokit::UserSpaceIOKit kernel;
  testing::RecordingIOKit recording{kernel};
};

using Reads = std::vector<std::string>;

// These are the four sample fields a case checks. A field left out in an aggregate initializer is
// expected to be absent.
struct Expected {
  std::optional<double> system;
  std::optional<double> adapter;
  std::optional<double> battery;
  std::optional<AdapterRating> rating;
};

void expectSample(const PowerSample& sample, const Expected& expected) {
  EXPECT_EQ(sample.system, expected.system);
  EXPECT_EQ(sample.adapter, expected.adapter);
  EXPECT_EQ(sample.battery, expected.battery);
  // This is an ASSERT so that the ratings below are dereferenced only when both sides hold one.
  ASSERT_EQ(sample.adapterRating.has_value(), expected.rating.has_value());
  if (expected.rating) {
    EXPECT_EQ(sample.adapterRating->watts, expected.rating->watts);
    EXPECT_EQ(sample.adapterRating->volts, expected.rating->volts);
  }
}

TEST(PowerMeterWithoutBattery, ReadsOnlyTheSystemPower) {
  Machine machine(true, false);
  machine.setPower("PSTR", 7.5);
  machine.setPower("PDTR", 60);
  machine.setKey("B0AV", "ui16", 2, 12000);
  PowerMeter meter(machine.recording);
  // The reads made by the constructor are cleared so that only those made by sample() are
  // compared.
  machine.recording.clear();
  const PowerSample sample = meter.sample();
  expectSample(sample, {7.5, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_FALSE(sample.batteryLevel);
  EXPECT_FALSE(sample.isExternalPowerConnected || sample.isCharging || sample.isFullyCharged ||
               sample.isSlowCharging);
  EXPECT_EQ(sample.state(), PowerState::noBattery());
  // Without a battery, the meter reads neither B0AV nor PDTR, although both hold values, and it
  // fetches no property.
  EXPECT_EQ(machine.recording.smcReads(), Reads{"PSTR"});
  EXPECT_TRUE(machine.recording.propertyFetches.empty());
}

TEST(PowerMeterWithoutBattery, ReadsNothingWithoutAnSmcEither) {
  Machine machine(false, false);
  PowerMeter meter(machine.recording);
  // With neither service present, the meter keeps null handles, and sample() still returns a
  // sample with every field absent.
  EXPECT_EQ(meter.smc, nullptr);
  EXPECT_EQ(meter.battery, nullptr);
  const PowerSample sample = meter.sample();
  expectSample(sample, {});
  EXPECT_FALSE(sample.batteryLevel);
  EXPECT_EQ(sample.state(), PowerState::noBattery());
}

// One row per path through the sample: what the machine holds, what comes out, and exactly
// which SMC keys and registry properties were read, in order.
struct MeterCase {
  const char* what;
  std::map<std::string, double> smcPowers;  // "flt " keys
  std::optional<double> b0av;               // millivolts
  std::optional<double> b0ac;               // milliamperes
  std::map<std::string, PropertyValue> properties;
  Expected expected;
  Reads smcReads;
  Reads fetches;
};

// These are the property fetches every sample makes first, in this order, before any case-specific
// fetch.
const Reads kFlagFetches = {"CurrentCapacity", "ExternalConnected", "IsCharging", "FullyCharged",
                            "ChargerData"};

// Appends a case's own fetches after the flag fetches. For example, fetchesThen({"Voltage"}) is
// for a case that falls back to the registry voltage.
Reads fetchesThen(Reads more) {
  Reads all = kFlagFetches;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// Both bases carry a level of 80 and an ExternalConnected flag, which the sample test reads back
// from every case.
const std::map<std::string, PropertyValue> kOnBattery = {{"CurrentCapacity", integer(80)},
                                                         {"ExternalConnected", flag(false)}};
const std::map<std::string, PropertyValue> kPluggedIn = {{"CurrentCapacity", integer(80)},
                                                         {"ExternalConnected", flag(true)}};

// Returns base with the entries of more added, overwriting any entry of the same name.
std::map<std::string, PropertyValue> with(std::map<std::string, PropertyValue> base,
                                          std::map<std::string, PropertyValue> more) {
  for (auto& [name, value] : more) {
    base.insert_or_assign(name, value);
  }
  return base;
}

// B0AV in millivolts times B0AC in milliamperes gives battery watts: 12500 × -1000 is 12.5 V × -1
// A = -12.5 W, a discharge whose draw becomes the system figure. Plugged in, the system figure is
// adapter minus battery: 60 - 20 = 40 while charging, and 30 - (-10) = 40 when the battery
// assists. A negative result, such as 10 - 15 or -0.3 on battery, is clamped to 0.
const MeterCase kMeterCases[] = {
    {"on battery, discharging: system is the battery's draw, PSTR unread",
     {{"PSTR", 9.0}},
     12500,
     -1000,
     kOnBattery,
     {12.5, std::nullopt, -12.5, std::nullopt},
     {"B0AV", "B0AC"},
     kFlagFetches},
    {"on battery, battery takes 0.3 W: system 0",
     {{"PSTR", 9.0}},
     10000,
     30,
     kOnBattery,
     {0.0, std::nullopt, 0.3, std::nullopt},
     {"B0AV", "B0AC"},
     kFlagFetches},
    {"on battery, no battery power anywhere: PSTR",
     {{"PSTR", 9.25}},
     std::nullopt,
     std::nullopt,
     kOnBattery,
     {9.25, std::nullopt, std::nullopt, std::nullopt},
     {"B0AV", "PSTR"},
     fetchesThen({"Voltage"})},
    {"on battery, no battery power, no PSTR: SystemLoad",
     {},
     std::nullopt,
     std::nullopt,
     with(kOnBattery, {{"Voltage", integer(12000)},
                       {"PowerTelemetryData", dictionary({{"SystemLoad", integer(8125)}})}}),
     {8.125, std::nullopt, std::nullopt, std::nullopt},
     {"B0AV", "PSTR"},
     fetchesThen({"Voltage", "InstantAmperage", "PowerTelemetryData"})},
    {"on battery, nothing at all",
     {},
     std::nullopt,
     std::nullopt,
     kOnBattery,
     {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
     {"B0AV", "PSTR"},
     fetchesThen({"Voltage", "PowerTelemetryData"})},
    {"plugged in, charging: PDTR 60, battery 20",
     {{"PDTR", 60.0}, {"PSTR", 1.0}},
     10000,
     2000,
     with(kPluggedIn, {{"AdapterDetails",
                        dictionary({{"Watts", integer(96)}, {"AdapterVoltage", integer(20000)}})}}),
     {40.0, 60.0, 20.0, AdapterRating{96, 20.0}},
     {"B0AV", "B0AC", "PDTR"},
     fetchesThen({"AdapterDetails", "AdapterDetails"})},
    {"plugged in, assisted: PDTR 30, battery -10",
     {{"PDTR", 30.0}},
     10000,
     -1000,
     kPluggedIn,
     {40.0, 30.0, -10.0, std::nullopt},
     {"B0AV", "B0AC", "PDTR"},
     fetchesThen({"AdapterDetails"})},
    {"plugged in, battery takes more than the adapter gives: system 0",
     {{"PDTR", 10.0}},
     10000,
     1500,
     kPluggedIn,
     {0.0, 10.0, 15.0, std::nullopt},
     {"B0AV", "B0AC", "PDTR"},
     fetchesThen({"AdapterDetails"})},
    {"plugged in, PDTR unreadable: system from PSTR though battery is known",
     {{"PSTR", 33.5}},
     10000,
     1000,
     kPluggedIn,
     {33.5, std::nullopt, 10.0, std::nullopt},
     {"B0AV", "B0AC", "PDTR", "PSTR"},
     fetchesThen({"AdapterDetails"})},
    {"plugged in, PDTR but no battery power: system from SystemLoad, not the adapter",
     {{"PDTR", 50.0}},
     std::nullopt,
     std::nullopt,
     with(kPluggedIn, {{"PowerTelemetryData", dictionary({{"SystemLoad", integer(17265)}})}}),
     {17.265, 50.0, std::nullopt, std::nullopt},
     {"B0AV", "PDTR", "PSTR"},
     fetchesThen({"Voltage", "AdapterDetails", "PowerTelemetryData"})},
    {"B0AV readable, B0AC not: battery from the registry",
     {{"PDTR", 30.0}},
     12000,
     std::nullopt,
     with(kPluggedIn, {{"Voltage", integer(12000)}, {"InstantAmperage", integer(-1500)}}),
     {48.0, 30.0, -18.0, std::nullopt},
     {"B0AV", "B0AC", "PDTR"},
     fetchesThen({"Voltage", "InstantAmperage", "AdapterDetails"})},
    {"adapter rating without a voltage",
     {{"PDTR", 30.0}},
     10000,
     1000,
     with(kPluggedIn, {{"AdapterDetails", dictionary({{"Watts", integer(96)}})}}),
     {20.0, 30.0, 10.0, AdapterRating{96, 0.0}},
     {"B0AV", "B0AC", "PDTR"},
     fetchesThen({"AdapterDetails", "AdapterDetails"})},
    {"adapter rating of 0 W: no rating, voltage unread",
     {{"PDTR", 30.0}},
     10000,
     1000,
     with(kPluggedIn, {{"AdapterDetails",
                        dictionary({{"Watts", integer(0)}, {"AdapterVoltage", integer(20000)}})}}),
     {20.0, 30.0, 10.0, std::nullopt},
     {"B0AV", "B0AC", "PDTR"},
     fetchesThen({"AdapterDetails"})},
    {"AdapterDetails that is not a dictionary",
     {{"PDTR", 30.0}},
     10000,
     1000,
     with(kPluggedIn, {{"AdapterDetails", integer(96)}}),
     {20.0, 30.0, 10.0, std::nullopt},
     {"B0AV", "B0AC", "PDTR"},
     fetchesThen({"AdapterDetails"})},
};

// If B0AV fails, B0AC is not read, and the registry's Voltage is fetched, with InstantAmperage
// fetched only when Voltage is there. With no battery figure, or with PDTR unreadable, PSTR is
// read next, then PowerTelemetryData's SystemLoad, so 8125 gives 8.125 W. A nonzero Watts fetches
// AdapterDetails a second time for the voltage, so 20000 gives 20.0 V. A missing voltage gives 0,
// and 0 W skips the second fetch.
TEST(PowerMeterSample, CombinesSourcesAndReadsEachOnlyWhenNeeded) {
  for (const auto& c : kMeterCases) {
    SCOPED_TRACE(c.what);
    Machine machine;
    for (const auto& [name, watts] : c.smcPowers) {
      machine.setPower(name.c_str(), watts);
    }
    if (c.b0av) {
      machine.setKey("B0AV", "ui16", 2, *c.b0av);
    }
    if (c.b0ac) {
      machine.setKey("B0AC", "si16", 2, *c.b0ac);
    }
    for (const auto& [name, value] : c.properties) {
      machine.battery.properties.insert_or_assign(name, value);
    }
    // The meter is built after every key and property is set. It is then cleared, so the recorder
    // holds only the sample's reads.
    PowerMeter meter(machine.recording);
    machine.recording.clear();
    const PowerSample sample = meter.sample();
    expectSample(sample, c.expected);
    EXPECT_EQ(machine.recording.smcReads(), c.smcReads);
    EXPECT_EQ(machine.recording.propertyFetches, c.fetches);
    EXPECT_EQ(sample.batteryLevel, 80);
    // Every case's properties come from kOnBattery or kPluggedIn, so at() always finds
    // ExternalConnected.
    EXPECT_EQ(sample.isExternalPowerConnected, c.properties.at("ExternalConnected").boolean());
  }
}

TEST(PowerMeterSample, BatteryFromTheRegistryWithoutAnSmc) {
  Machine machine(false, true);
  const auto properties =
      with(kPluggedIn, {{"Voltage", integer(12000)},
                        {"InstantAmperage", integer(-1500)},
                        {"PowerTelemetryData", dictionary({{"SystemLoad", integer(21000)}})}});
  machine.battery.properties.insert(properties.begin(), properties.end());
  PowerMeter meter(machine.recording);
  const PowerSample sample = meter.sample();
  // Without an SMC there is no adapter reading, so the system comes from the telemetry.
  expectSample(sample, {21.0, std::nullopt, -18.0, std::nullopt});
  // Plugged in with the battery at 12 V × -1.5 A = -18 W is the assisted state.
  EXPECT_EQ(sample.state(), PowerState::assisted());
}

TEST(PowerMeterSample, FlagsFollowTheRegistry) {
  struct Case {
    const char* what;
    std::map<std::string, PropertyValue> properties;
    bool isExternal, isCharging, isFull, isSlow;
  };
  // A negative slow-charging reason counts as slow charging, and only 0 or a missing reason does
  // not. A flag of any kind other than Boolean reads as false.
  const Case cases[] = {
      {"nothing reported", {}, false, false, false, false},
      {"every flag set",
       {{"ExternalConnected", flag(true)},
        {"IsCharging", flag(true)},
        {"FullyCharged", flag(true)},
        {"ChargerData", dictionary({{"SlowChargingReason", integer(4)}})}},
       true,
       true,
       true,
       true},
      {"slow-charging reason 0",
       {{"ChargerData", dictionary({{"SlowChargingReason", integer(0)}})}},
       false,
       false,
       false,
       false},
      {"charger data without a reason",
       {{"ChargerData", dictionary({{"ChargerID", integer(13)}})}},
       false,
       false,
       false,
       false},
      {"flags that are not Booleans",
       {{"ExternalConnected", integer(1)},
        {"IsCharging", PropertyValue{std::string("Yes")}},
        {"ChargerData", integer(4)}},
       false,
       false,
       false,
       false},
      {"a negative reason is still a reason",
       {{"ChargerData", dictionary({{"SlowChargingReason", integer(-1)}})}},
       false,
       false,
       false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine machine(false, true);
    for (const auto& [name, value] : c.properties) {
      machine.battery.properties.insert_or_assign(name, value);
    }
    PowerMeter meter(machine.recording);
    const PowerSample sample = meter.sample();
    EXPECT_EQ(sample.isExternalPowerConnected, c.isExternal);
    EXPECT_EQ(sample.isCharging, c.isCharging);
    EXPECT_EQ(sample.isFullyCharged, c.isFull);
    EXPECT_EQ(sample.isSlowCharging, c.isSlow);
    // No case sets CurrentCapacity, so the level is absent throughout.
    EXPECT_FALSE(sample.batteryLevel);
  }
}

// A 32-bit float's bytes as the SMC sends them, little-endian. The client encodes only finite
// values, so NaN and infinities go into the key table as raw bytes.
std::vector<std::uint8_t> floatBytes(double value) {
  // The double is narrowed to float first because the key holds four bytes. The shifts then take
  // the bytes lowest first.
  const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
          static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

// A key that decodes to NaN or an infinity ("flt " carries them, and the client hands them on) is
// no reading: the sample takes the same fallback as for an unreadable key, and the title shows a
// figure. Each key is given a float type here so that it can carry the value.
TEST(PowerMeterSample, NonFiniteKeyReadingIsNoReading) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    const char* key;
    std::map<std::string, PropertyValue> properties;
    Expected expected;
    Reads smcReads;
    const char* title;
  };
  const auto withRegistryBattery =
      with(kPluggedIn, {{"Voltage", integer(12000)}, {"InstantAmperage", integer(-1500)}});
  // Every key starts out readable: PSTR 33.5, PDTR 30, and a battery of 10 V × 2 A = 20 W. Each
  // case spoils one key. A bad B0AV leaves B0AC unread, and the registry's 12 V × -1.5 A = -18 W
  // stands in, so the system figure is 30 + 18 = 48 W.
  const Case cases[] = {
      {"PSTR on battery: SystemLoad instead",
       "PSTR",
       with(kOnBattery, {{"PowerTelemetryData", dictionary({{"SystemLoad", integer(8125)}})}}),
       {8.125, std::nullopt, std::nullopt, std::nullopt},
       {"B0AV", "PSTR"},
       "8.1 W"},
      {"PDTR plugged in: no adapter, system from PSTR though the battery is known",
       "PDTR",
       kPluggedIn,
       {33.5, std::nullopt, 20.0, std::nullopt},
       {"B0AV", "B0AC", "PDTR", "PSTR"},
       "33.5 W"},
      {"B0AV: battery from the registry, B0AC unread",
       "B0AV",
       withRegistryBattery,
       {48.0, 30.0, -18.0, std::nullopt},
       {"B0AV", "PDTR"},
       "48.0 W"},
      {"B0AC: battery from the registry",
       "B0AC",
       withRegistryBattery,
       {48.0, 30.0, -18.0, std::nullopt},
       {"B0AV", "B0AC", "PDTR"},
       "48.0 W"},
  };
  const foundation::Locale english{"en_US.UTF-8"};
  for (const auto& c : cases) {
    for (const double bad : {kNaN, kInfinity, -kInfinity}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", reading " << bad);
      Machine machine;
      machine.setPower("PSTR", 33.5);
      machine.setPower("PDTR", 30.0);
      machine.setKey("B0AV", "flt ", 4, 10000);
      machine.setKey("B0AC", "flt ", 4, 2000);
      if (std::string_view(c.key) == "PSTR") {
        // On battery with no battery power anywhere, so that PSTR is asked for.
        machine.smc.setKey("B0AV",
                           smc::KeyDefinition{"flt ", 4, [] { return std::optional<double>(); }});
      }
      smc::KeyDefinition raw{"flt ", 4, [] { return std::optional<double>(); }};
      raw.rawBytes = floatBytes(bad);
      // The raw bytes are set after the ordinary values above, so the chosen key carries the
      // non-finite reading.
      machine.smc.setKey(c.key, raw);
      for (const auto& [name, value] : c.properties) {
        machine.battery.properties.insert_or_assign(name, value);
      }
      PowerMeter meter(machine.recording);
      // The client itself still decodes the value unchanged.
      const auto decoded = meter.smc->read(c.key);
      ASSERT_TRUE(decoded.has_value());
      if (std::isnan(bad)) {
        EXPECT_TRUE(std::isnan(*decoded));
      } else {
        EXPECT_EQ(*decoded, bad);
      }
      // Cleared after that direct read, so the read does not appear among the sample's reads.
      machine.recording.clear();

      const PowerSample sample = meter.sample();
      expectSample(sample, c.expected);
      EXPECT_EQ(machine.recording.smcReads(), c.smcReads);
      // The title shows one decimal, so 8.125 becomes 8.1 W.
      EXPECT_EQ(titleText(sample.system, 0, english), c.title);
    }
  }
}

TEST(PowerMeterWithoutBattery, NonFiniteSystemPowerIsAbsent) {
  for (const double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    Machine machine(true, false);
    smc::KeyDefinition raw{"flt ", 4, [] { return std::optional<double>(); }};
    raw.rawBytes = floatBytes(bad);
    machine.smc.setKey("PSTR", raw);
    PowerMeter meter(machine.recording);
    const PowerSample sample = meter.sample();
    EXPECT_FALSE(sample.system.has_value());
    // With no system figure, the title shows a placeholder in place of the number.
    EXPECT_EQ(titleText(sample.system, 0, foundation::Locale{"en_US.UTF-8"}), "\u2013 W");
  }
}

// Only an integer is an integer: a property or nested entry of any other kind reads as absent,
// never as a number made from it (a Boolean as 0 or 1, a dictionary's first entry).
TEST(BatteryRegistry, IntPropertyOfAnotherKindIsAbsent) {
  const std::vector<PropertyValue> otherKinds = {
      flag(true),
      flag(false),
      PropertyValue{std::string("80")},
      PropertyValue{iokit::PropertyData{80}},
      PropertyValue{iokit::PropertyArray{integer(80)}},
      dictionary({{"CurrentCapacity", integer(80)}}),
      dictionary({{"Watts", integer(80)}}),
  };
  for (std::size_t index = 0; index < otherKinds.size(); ++index) {
    SCOPED_TRACE(index);
    const PropertyValue& other = otherKinds[index];
    Machine machine(false, true);
    // The same wrong-kind value goes at the top level and inside AdapterDetails, beside an integer
    // Volts that must still read as 5.
    machine.battery.properties.insert_or_assign("CurrentCapacity", other);
    machine.battery.properties.insert_or_assign(
        "AdapterDetails", dictionary({{"Watts", other}, {"Volts", integer(5)}}));
    machine.battery.properties.insert_or_assign(
        "Nested", dictionary({{"Inner", dictionary({{"Watts", integer(80)}})}}));
    // Opened on the kernel directly, because only the lookup results are checked here, not the
    // fetches.
    auto registry = BatteryRegistry::open(machine.kernel);
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->intProperty("CurrentCapacity"), std::nullopt) << "top level";
    EXPECT_EQ(registry->intProperty("AdapterDetails", "Watts"), std::nullopt) << "nested";
    EXPECT_EQ(registry->intProperty("AdapterDetails", "Volts"), 5) << "the integer beside it";
    // A nested key names an entry of the dictionary itself, not one further down.
    EXPECT_EQ(registry->intProperty("Nested", "Watts"), std::nullopt) << "two levels down";
  }
}

// The same through the meter: a level, a rating, a slow-charging reason and a system load of the
// wrong kind each count as not reported.
TEST(PowerMeterSample, PropertiesOfTheWrongKindAreNotReported) {
  const std::vector<PropertyValue> otherKinds = {flag(true), PropertyValue{std::string("96")},
                                                 dictionary({{"Watts", integer(96)}})};
  for (std::size_t index = 0; index < otherKinds.size(); ++index) {
    SCOPED_TRACE(index);
    const PropertyValue& other = otherKinds[index];
    Machine machine(false, true);
    machine.battery.properties = {
        {"CurrentCapacity", other},
        {"ExternalConnected", flag(true)},
        {"ChargerData", dictionary({{"SlowChargingReason", other}})},
        {"AdapterDetails", dictionary({{"Watts", other}, {"AdapterVoltage", integer(20000)}})},
        {"PowerTelemetryData", dictionary({{"SystemLoad", other}})},
    };
    PowerMeter meter(machine.recording);
    const PowerSample sample = meter.sample();
    EXPECT_FALSE(sample.batteryLevel.has_value());
    EXPECT_FALSE(sample.isSlowCharging);
    EXPECT_FALSE(sample.adapterRating.has_value());
    // There is no SMC and no battery power, and the SystemLoad is of the wrong kind, so no source
    // is left for a system figure.
    EXPECT_FALSE(sample.system.has_value());
    // The level is unreported, and that makes the state noBattery even though ExternalConnected is
    // true.
    EXPECT_EQ(sample.state(), PowerState::noBattery());
  }
}

TEST(PowerMeterLifetime, ReleasesTheBatteryEntryAndClosesTheSmc) {
  Machine machine;
  {
    // Built on the kernel directly so the counts are the kernel's own, with no recorder in
    // between.
    PowerMeter meter(machine.kernel);
    EXPECT_NE(meter.smc, nullptr);
    EXPECT_NE(meter.battery, nullptr);
    // The SMC is held as an open connection, not as a retained service.
    EXPECT_EQ(machine.kernel.retainedServiceCountForTesting(), 1u);  // the battery entry only
    EXPECT_EQ(machine.kernel.openConnectionCountForTesting(), 1u);
  }
  // Once the meter goes out of scope both counts are back to zero. Its destruction releases the
  // battery entry and closes the SMC connection.
  EXPECT_EQ(machine.kernel.retainedServiceCountForTesting(), 0u);
  EXPECT_EQ(machine.kernel.openConnectionCountForTesting(), 0u);
}

}  // namespace
}  // namespace corvane
