// What one sample costs, on every path through it: each SMC key in each state
// it can be in, crossed with every shape of the battery entry that changes
// the meter's path, on every kind of machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/EmulatedMacBook.h"
#include "src/PowerMeter.h"
#include "tests/support/RecordingIOKit.h"

namespace corvane::sim {
namespace {

using iokit::PropertyValue;

constexpr std::array<std::string_view, 4> kKeys = {"PSTR", "PDTR", "B0AV", "B0AC"};

enum class KeyState {
  readable,
  unreadable,   // the read fails in the result byte
  missing,      // the SMC does not know the key
  callFailing,  // every call about it fails in the kernel
  unsupported,  // a fixed-point type the decoder does not take
};
constexpr std::array kKeyStates = {KeyState::readable, KeyState::unreadable, KeyState::missing,
                                   KeyState::callFailing, KeyState::unsupported};

struct EntryShape {
  bool isExternal;
  int batteryFactors;  // 0: neither Voltage nor InstantAmperage; 1: Voltage only; 2: both
  bool hasTelemetry;
  int adapterDetails;  // 0: missing; 1: Watts 0; 2: Watts and AdapterVoltage; 3: not a dictionary
};

std::vector<EntryShape> allEntryShapes() {
  std::vector<EntryShape> shapes;
  for (bool isExternal : {false, true}) {
    for (int factors = 0; factors <= 2; ++factors) {
      for (bool hasTelemetry : {false, true}) {
        for (int details = 0; details <= 3; ++details) {
          shapes.push_back({isExternal, factors, hasTelemetry, details});
        }
      }
    }
  }
  return shapes;
}

void setKey(EmulatedMacBook& macBook, std::string_view key, KeyState state) {
  macBook.setReading(key, key == "B0AV" ? 12000.0 : key == "B0AC" ? -1500.0 : 20.0);
  smc::KeyDefinition* definition = macBook.smc().key(key);
  switch (state) {
    case KeyState::readable:
      break;
    case KeyState::unreadable:
      macBook.setReading(key, std::nullopt);
      break;
    case KeyState::missing:
      macBook.smc().removeKeyForTesting(key);
      break;
    case KeyState::callFailing:
      definition->keyInfoFailure = smc::CallFailure::kernReturn;
      definition->readFailure = smc::CallFailure::kernReturn;
      break;
    case KeyState::unsupported:
      definition->dataType = "fp88";
      definition->dataSize = 2;
      definition->rawBytes = std::vector<std::uint8_t>{0x00, 0x10};
      break;
  }
}

void setEntry(BatteryEntry& entry, const EntryShape& shape) {
  entry.set("CurrentCapacity", PropertyValue{std::int64_t{55}});
  entry.set("ExternalConnected", PropertyValue{shape.isExternal});
  entry.set("IsCharging", PropertyValue{false});
  entry.set("ChargerData", PropertyValue{iokit::PropertyDictionary{
                               {"SlowChargingReason", PropertyValue{std::int64_t{0}}}}});
  if (shape.batteryFactors >= 1) {
    entry.set("Voltage", PropertyValue{std::int64_t{12000}});
  }
  if (shape.batteryFactors >= 2) {
    entry.set("InstantAmperage", PropertyValue{std::int64_t{-1500}});
  }
  if (shape.hasTelemetry) {
    entry.set("PowerTelemetryData", PropertyValue{iokit::PropertyDictionary{
                                        {"SystemLoad", PropertyValue{std::int64_t{18000}}}}});
  }
  switch (shape.adapterDetails) {
    case 1:
      entry.set(
          "AdapterDetails",
          PropertyValue{iokit::PropertyDictionary{{"Watts", PropertyValue{std::int64_t{0}}}}});
      break;
    case 2:
      entry.set("AdapterDetails", PropertyValue{iokit::PropertyDictionary{
                                      {"Watts", PropertyValue{std::int64_t{96}}},
                                      {"AdapterVoltage", PropertyValue{std::int64_t{20000}}}}});
      break;
    case 3:
      entry.set("AdapterDetails", PropertyValue{std::int64_t{96}});
      break;
    default:
      break;
  }
}

std::string keyOf(const testing::RecordingIOKit::StructCall& call) {
  return {static_cast<char>(call.input[3]), static_cast<char>(call.input[2]),
          static_cast<char>(call.input[1]), static_cast<char>(call.input[0])};
}

struct Cost {
  std::size_t reads = 0;
  std::size_t fetches = 0;
};

// Takes two samples and checks both against the limits; returns the first one's cost.
Cost checkSamples(EmulatedMacBook& macBook, const std::map<std::string, KeyState>& keyStates) {
  testing::RecordingIOKit recording(macBook.iokit());
  PowerMeter meter(recording);
  Cost first;
  for (int round = 0; round < 2; ++round) {
    recording.clear();
    const PowerSample sample = meter.sample();
    const std::vector<std::string> reads = recording.smcReads();
    EXPECT_LE(reads.size(), 4u);
    EXPECT_LE(recording.propertyFetches.size(), 10u);
    for (std::string_view key : kKeys) {
      EXPECT_LE(std::count(reads.begin(), reads.end(), key), 1) << key;
    }
    // After the first sample only keys whose information the SMC never gave are asked again.
    if (round == 1) {
      for (const auto& call : recording.structCalls) {
        if (call.input[42] == smc::kKeyInfoCommand) {
          const KeyState state = keyStates.at(keyOf(call));
          EXPECT_TRUE(state == KeyState::missing || state == KeyState::callFailing) << keyOf(call);
        }
      }
    } else {
      first = {reads.size(), recording.propertyFetches.size()};
    }
    // What every sample promises, whatever failed on the way.
    if (!meter.battery) {
      EXPECT_FALSE(sample.adapter || sample.battery || sample.batteryLevel ||
                   sample.adapterRating || sample.isExternalPowerConnected);
    }
    if (!sample.isExternalPowerConnected) {
      EXPECT_FALSE(sample.adapter || sample.adapterRating);
    }
    if (sample.adapterRating) {
      EXPECT_GE(sample.adapterRating->watts, 1);
    }
  }
  return first;
}

TEST(SampleCost, AtMostFourSmcReadsAndTenRegistryFetchesOnEveryPath) {
  Cost most;
  int paths = 0;
  const auto shapes = allEntryShapes();
  for (int hardware = 0; hardware < 4; ++hardware) {
    const MacBookHardware kinds[] = {
        {},
        {.hasSmc = false},
        {.isSmcOpenFailing = true},
        {.hasBattery = false},
    };
    // Key states matter only with an open SMC, entry shapes only with a battery.
    const int keyCombinations = hardware == 0 || hardware == 3 ? 625 : 1;
    const std::size_t shapeCount = hardware == 3 ? 1 : shapes.size();
    for (int combination = 0; combination < keyCombinations; ++combination) {
      std::map<std::string, KeyState> keyStates;
      for (int index = 0, rest = combination; index < 4; ++index, rest /= 5) {
        keyStates.emplace(kKeys[index], kKeyStates[rest % 5]);
      }
      for (std::size_t shape = 0; shape < shapeCount; ++shape) {
        SCOPED_TRACE("hardware " + std::to_string(hardware) + ", keys " +
                     std::to_string(combination) + ", entry " + std::to_string(shape));
        EmulatedMacBook macBook(kinds[hardware]);
        for (const auto& [key, state] : keyStates) {
          setKey(macBook, key, state);
        }
        setEntry(macBook.battery(), shapes[shape]);
        const Cost cost = checkSamples(macBook, keyStates);
        most.reads = std::max(most.reads, cost.reads);
        most.fetches = std::max(most.fetches, cost.fetches);
        ++paths;
        if (::testing::Test::HasFailure()) {
          return;
        }
      }
    }
  }
  // The enumeration reaches the dearest paths, so the limits above are really tested.
  EXPECT_EQ(most.reads, 4u);
  EXPECT_EQ(most.fetches, 10u);
  EXPECT_EQ(paths, 625 * 48 + 48 + 48 + 625);
}

}  // namespace
}  // namespace corvane::sim
