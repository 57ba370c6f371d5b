// What the Linux stand-in serves for what exists at start: a battery entry and
// an SMC only when there is something to read.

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

TEST(LinuxDiscovery, ServesABatteryEntryAndAnSmcOnlyForWhatExists) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Attributes>> supplies;
    bool hasBattery;
    bool hasSmc;
    std::optional<std::int64_t> level;
    // Defaults to false so cases can omit it. When set, BAT0's type is made a directory after the
    // supplies are added.
    bool isTypeADirectory = false;
  };
  const Attributes battery = {{"type", "Battery"}, {"present", "1"}, {"capacity", "50"}};
  // A missing or garbled present still counts the battery, and only "0" hides it. A Device-scope
  // battery is skipped even when listed first. Mains that measures nothing serves no SMC, while a
  // USB charger measuring its input serves an SMC without a battery entry. A USB-C port's values
  // are a contract, not a measurement, so that port serves neither.
  const Case cases[] = {
      {"nothing", {}, false, false, std::nullopt},
      {"a battery", {{"BAT0", battery}}, true, true, 50},
      {"a battery without present",
       {{"BAT0", {{"type", "Battery"}, {"capacity", "50"}}}},
       true,
       true,
       50},
      {"a battery whose present is garbled",
       {{"BAT0", {{"type", "Battery"}, {"present", "yes"}, {"capacity", "50"}}}},
       true,
       true,
       50},
      {"a battery slot without battery",
       {{"BAT0", {{"type", "Battery"}, {"present", "0"}, {"capacity", "50"}}}},
       false,
       false,
       std::nullopt},
      {"a mouse's battery",
       {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "20"}}}},
       false,
       false,
       std::nullopt},
      {"a mouse's battery before the system battery",
       {{"AAA_mouse", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "20"}}},
        {"BAT0", {{"type", "Battery"}, {"scope", "System"}, {"capacity", "50"}}}},
       true,
       true,
       50},
      // Nothing tells their sizes: the mean of 90 % and 50 %.
      {"two system batteries with percentages only",
       {{"BAT1", {{"type", "Battery"}, {"capacity", "90"}}}, {"BAT0", battery}},
       true,
       true,
       70},
      {"a type that can't be read", {{"BAT0", {{"capacity", "50"}}}}, false, false, std::nullopt},
      {"mains that measures nothing",
       {{"AC", {{"type", "Mains"}, {"online", "1"}}}},
       false,
       false,
       std::nullopt},
      {"a USB charger that measures its input",
       {{"axp20x-usb",
         {{"type", "USB"},
          {"online", "1"},
          {"voltage_now", "5000000"},
          {"current_now", "500000"}}}},
       false,
       true,
       std::nullopt},
      {"a USB-C port's contract",
       {{"ucsi-source-psy-USBC000:001",
         {{"type", "USB"},
          {"usb_type", "[C] PD PD_PPS"},
          {"online", "1"},
          {"voltage_now", "20000000"},
          {"current_now", "3250000"}}}},
       false,
       false,
       std::nullopt},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // An empty machine state, so only the case's supplies exist.
    LinuxMachine machine(MachineState{});
    for (const auto& [name, attributes] : testCase.supplies) {
      machine.addSupply(name, attributes);
    }
    if (testCase.isTypeADirectory) {
      machine.makeDirectory("BAT0", "type");
    }
    LinuxIOKit& stand = machine.start();
    EXPECT_EQ(stand.hasBatteryServiceForTesting(), testCase.hasBattery);
    EXPECT_EQ(stand.hasSmcServiceForTesting(), testCase.hasSmc);
    // A handle of 0 means no matching service.
    EXPECT_EQ(stand.iokit().getMatchingService("AppleSmartBattery") != 0, testCase.hasBattery);
    EXPECT_EQ(stand.iokit().getMatchingService("AppleSMC") != 0, testCase.hasSmc);
    PowerMeter meter(stand.iokit());
    // The level is absent wherever no battery entry is served.
    EXPECT_EQ(meter.sample().batteryLevel, testCase.level);
  }
}

}  // namespace
}  // namespace corvane::linuxpower::testing
