/*
 * Tests the emulated MacBook through the same `SMC`, `BatteryRegistry` and `PowerMeter` types the
 * app uses on real IOKit. Each test sets readings or battery properties on the emulator and reads
 * them back through those types. This checks both the values and the way they travel: SMC data
 * types and sizes, hardware switches, per-key failures and live changes. The battery entry is
 * tested on its own for the order it keeps its properties in.
 */
#include "platform/sim/EmulatedMacBook.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/PowerMeter.h"
#include "src/SMC.h"
#include "tests/support/RecordingIOKit.h"

namespace corvane::sim {
namespace {

using iokit::PropertyDictionary;
using iokit::PropertyValue;

TEST(EmulatedMacBook, SpeaksOfTheMacAndFinder) {
  const foundation::PlatformWords words = EmulatedMacBook::words();
  EXPECT_EQ(words.computer, "Mac");
  EXPECT_EQ(words.moveByHand,
            "Drag Corvane to the Applications folder in Finder, then open it from there.");
}

// Each key gets a fresh machine. `RecordingIOKit` sits between the SMC and the emulator, so the
// test can check the reply the emulator actually gave to the key-info call.
TEST(EmulatedMacBook, ServesTheFourKeysInAppleSiliconTypes) {
  struct Case {
    std::string key;
    double reading;
    std::string type;
    std::uint32_t size;
  };
  const Case cases[] = {
      {"PSTR", 12.25, "flt ", 4},
      {"PDTR", 60.5, "flt ", 4},
      {"B0AV", 12690, "ui16", 2},
      {"B0AC", -1889, "si16", 2},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.key);
    EmulatedMacBook macBook;
    macBook.setReading(testCase.key, testCase.reading);
    testing::RecordingIOKit recording(macBook.iokit());
    auto smc = SMC::open(recording);
    ASSERT_NE(smc, nullptr);
    EXPECT_EQ(smc->read(testCase.key), testCase.reading);
    // A read is expected to take exactly two struct calls. The first is key info, and its 80-byte
    // output is decoded as an SMC record to check the type and size: `flt ` takes 4 bytes, and
    // `ui16`/`si16` take 2.
    ASSERT_EQ(recording.structCalls.size(), 2u);
    const auto& keyInfo = recording.structCalls[0].output;
    const SMCCallRecord reply =
        recordFromBytes(std::span<const std::uint8_t, 80>(keyInfo.data(), 80));
    EXPECT_EQ(reply.dataType, fourCharCode(testCase.type));
    EXPECT_EQ(reply.dataSize, testCase.size);
  }
}

TEST(EmulatedMacBook, HardwareSwitchesDecideWhatTheMeterOpens) {
  struct Case {
    std::string name;
    MacBookHardware hardware;
    bool hasSmc;
    bool hasBattery;
  };
  // Designated initializers leave the other switches at their defaults, so `{}` is the whole
  // machine. An SMC that fails to open must behave like a missing one, while the battery is still
  // found.
  const Case cases[] = {
      {"whole machine", {}, true, true},
      {"no battery", {.hasBattery = false}, true, false},
      {"no SMC service", {.hasSmc = false}, false, true},
      {"SMC that can't be opened", {.isSmcOpenFailing = true}, false, true},
      {"neither", {.hasBattery = false, .hasSmc = false}, false, false},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EmulatedMacBook macBook(testCase.hardware);
    macBook.setReading("PSTR", 7.5);
    {
      PowerMeter meter(macBook.iokit());
      EXPECT_EQ(meter.smc != nullptr, testCase.hasSmc);
      EXPECT_EQ(meter.battery != nullptr, testCase.hasBattery);
    }
    // Whatever was opened was closed and released again.
    EXPECT_EQ(macBook.userSpaceIOKitForTesting().retainedServiceCountForTesting(), 0u);
    EXPECT_EQ(macBook.userSpaceIOKitForTesting().openConnectionCountForTesting(), 0u);
  }
}

// Each case breaks only `B0AC`, and `B0AV` must still read 12000, so a failure stays with its own
// key.
TEST(EmulatedMacBook, KeysCanBeMissingMistypedOrFailing) {
  struct Case {
    std::string name;
    std::function<void(EmulatedMacBook&)> change;
  };
  const Case cases[] = {
      {"no reading", [](EmulatedMacBook& m) { m.setReading("B0AC", std::nullopt); }},
      {"missing key", [](EmulatedMacBook& m) { m.smc().removeKeyForTesting("B0AC"); }},
      {"fixed-point type",
       [](EmulatedMacBook& m) {
         m.smc().key("B0AC")->dataType = "sp78";
         m.smc().key("B0AC")->rawBytes = std::vector<std::uint8_t>{0x00, 0x19};
       }},
      {"size the type can't have", [](EmulatedMacBook& m) { m.smc().key("B0AC")->dataSize = 3; }},
      {"key-info call failing in the kernel",
       [](EmulatedMacBook& m) {
         m.smc().key("B0AC")->keyInfoFailure = smc::CallFailure::kernReturn;
       }},
      {"read failing in the result byte",
       [](EmulatedMacBook& m) { m.smc().key("B0AC")->readFailure = smc::CallFailure::resultByte; }},
      {"reading out of the type's range", [](EmulatedMacBook& m) { m.setReading("B0AC", 40000); }},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EmulatedMacBook macBook;
    macBook.setReading("B0AC", -1000);
    macBook.setReading("B0AV", 12000);
    testCase.change(macBook);
    auto smc = SMC::open(macBook.iokit());
    ASSERT_NE(smc, nullptr);
    EXPECT_EQ(smc->read("B0AC"), std::nullopt);
    // The other keys are untouched.
    EXPECT_EQ(smc->read("B0AV"), 12000.0);
  }
}

// Properties of the wrong kind are served as set, and the reader refuses them. An integer 1 is not
// a true Boolean, and a string has no "Watts" inside it.
TEST(EmulatedMacBook, BatteryEntryServesWhatIsSetOfWhateverKind) {
  EmulatedMacBook macBook;
  BatteryEntry& entry = macBook.battery();
  entry.set("CurrentCapacity", PropertyValue{std::int64_t{80}});
  entry.set("ExternalConnected", PropertyValue{std::int64_t{1}});   // not a Boolean
  entry.set("AdapterDetails", PropertyValue{std::string("96 W")});  // not a dictionary
  // This replaces the earlier value instead of adding a second entry, which is why three
  // properties remain below.
  entry.set("CurrentCapacity", PropertyValue{std::int64_t{81}});
  entry.set("Voltage", PropertyValue{std::int64_t{12000}});
  entry.remove("Voltage");

  auto registry = BatteryRegistry::open(macBook.iokit());
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(registry->intProperty("CurrentCapacity"), 81);
  EXPECT_FALSE(registry->boolProperty("ExternalConnected"));
  EXPECT_EQ(registry->intProperty("AdapterDetails", "Watts"), std::nullopt);
  EXPECT_EQ(registry->intProperty("Voltage"), std::nullopt);
  EXPECT_EQ(entry.properties().size(), 3u);

  // The registry was opened before this call and still sees the new contents, so it reads the
  // entry live rather than a copy taken when it opened.
  entry.replaceAll({{"ExternalConnected", PropertyValue{true}}});
  EXPECT_TRUE(registry->boolProperty("ExternalConnected"));
  EXPECT_EQ(registry->intProperty("CurrentCapacity"), std::nullopt);
}

PropertyValue number(std::int64_t value) {
  return PropertyValue{value};
}

// Collects the keys in the dictionary's own order, so the test can compare that order.
std::vector<std::string> names(const PropertyDictionary& properties) {
  std::vector<std::string> result;
  for (const auto& entry : properties) {
    result.push_back(entry.key);
  }
  return result;
}

TEST(EmulatedMacBook, BatteryEntryKeepsTheOrderPropertiesWereFirstSetIn) {
  BatteryEntry entry;
  for (const char* name : {"A", "B", "C", "D", "E", "F", "G", "H"}) {
    entry.set(name, number(1));
  }
  entry.set("C", number(3));  // replaced where it stands
  entry.remove("B");
  entry.remove("Unknown");
  EXPECT_EQ(names(entry.properties()),
            (std::vector<std::string>{"A", "C", "D", "E", "F", "G", "H"}));
  EXPECT_EQ(entry.property("C"), number(3));

  // Removing most of them; the rest keep their order and values, and what comes back goes last.
  for (const char* name : {"A", "D", "F", "G", "H"}) {
    entry.remove(name);
  }
  entry.set("A", number(2));
  entry.set("I", number(4));
  entry.set("E", number(5));
  const PropertyDictionary expected = {
      {"C", number(3)}, {"E", number(5)}, {"A", number(2)}, {"I", number(4)}};
  EXPECT_EQ(entry.properties(), expected);
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(entry.property(name), value);
  }
  for (const char* gone : {"B", "D", "F", "G", "H"}) {
    SCOPED_TRACE(gone);
    EXPECT_EQ(entry.property(gone), std::nullopt);
  }
}

TEST(EmulatedMacBook, BatteryEntryReplacedWholeKeepsTheFirstOfAKeyGivenTwice) {
  BatteryEntry entry;
  entry.set("Old", number(1));
  // The second "B" is dropped, so B keeps both its first value and its first place. "Old" is gone,
  // because `replaceAll` clears what was set before.
  entry.replaceAll({{"B", number(1)}, {"A", number(2)}, {"B", number(3)}});
  EXPECT_EQ(entry.properties(), (PropertyDictionary{{"B", number(1)}, {"A", number(2)}}));
  EXPECT_EQ(entry.property("B"), number(1));
  EXPECT_EQ(entry.property("Old"), std::nullopt);
  entry.set("B", number(4));
  entry.remove("A");
  EXPECT_EQ(entry.properties(), (PropertyDictionary{{"B", number(4)}}));
}

TEST(EmulatedMacBook, ReadingsChangeBetweenSamplesWithoutReopening) {
  EmulatedMacBook macBook;
  macBook.battery().set("CurrentCapacity", PropertyValue{std::int64_t{50}});
  macBook.battery().set("ExternalConnected", PropertyValue{true});
  macBook.setReading("B0AV", 12000);
  macBook.setReading("B0AC", 2000);
  macBook.setReading("PDTR", 60);
  // The meter is opened once. The later `setReading` calls must show up in the next sample without
  // reopening it.
  PowerMeter meter(macBook.iokit());

  // The figures fit PDTR − (B0AV/1000)·(B0AC/1000): 60 − 12·2 = 36 here, and 20 − 12·(−1) = 32
  // below.
  EXPECT_EQ(meter.sample().system, 36.0);
  macBook.setReading("PDTR", 20);
  macBook.setReading("B0AC", -1000);
  const PowerSample sample = meter.sample();
  EXPECT_EQ(sample.system, 32.0);
  // The battery current is now negative while PDTR is still delivering power, and that case is
  // expected to be `assisted`.
  EXPECT_EQ(sample.state(), PowerState::assisted());
  EXPECT_EQ(macBook.reading("PDTR"), 20.0);
  EXPECT_EQ(macBook.reading("XXXX"), std::nullopt);
}

}  // namespace
}  // namespace corvane::sim
