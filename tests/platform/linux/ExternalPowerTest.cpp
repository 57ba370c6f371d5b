// Whether the machine runs on external power, from the supplies that can power
// it and, when none reports, the battery's status.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/PowerSupplySource.h"
#include "tests/platform/linux/LinuxMachine.h"
#include "tests/support/SysfsTrees.h"

namespace corvane::linuxpower::testing {
namespace {

// An online supply that can power the machine and has no Device scope decides true, and online "2"
// counts as online. Charging reads true even with the mains offline. Full or Not charging reads
// true only when no supply reports, so an offline mains makes them false. An unreadable online
// counts as not reporting. An undocumented status with no supply leaves the answer absent.
TEST(LinuxExternalPower, OnlineSuppliesDecideAndTheStatusOnlyWhenNoneReports) {
  const Attributes mains = {{"type", "Mains"}, {"online", "1"}};
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Attributes>> supplies;
    std::string status;
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {"mains online, discharging",
       {{"AC", {{"type", "Mains"}, {"online", "1"}}}},
       "Discharging",
       true},
      {"USB online programmable",
       {{"usb", {{"type", "USB"}, {"online", "2"}}}},
       "Discharging",
       true},
      {"old USB type online",
       {{"usb", {{"type", "USB_DCP"}, {"online", "1"}}}},
       "Discharging",
       true},
      {"USB-C contract online",
       {{"ucsi", {{"type", "USB"}, {"usb_type", "C [PD]"}, {"online", "1"}}}},
       "Discharging",
       true},
      {"mains offline, charging", {{"AC", {{"type", "Mains"}, {"online", "0"}}}}, "Charging", true},
      {"mains offline, full", {{"AC", {{"type", "Mains"}, {"online", "0"}}}}, "Full", false},
      {"mains offline, not charging",
       {{"AC", {{"type", "Mains"}, {"online", "0"}}}},
       "Not charging",
       false},
      {"mains online unreadable, full",
       {{"AC", {{"type", "Mains"}, {"online", "yes"}}}},
       "Full",
       true},
      {"no supply, full", {}, "Full", true},
      {"no supply, not charging", {}, "Not charging", true},
      {"no supply, discharging", {}, "Discharging", false},
      {"no supply, unknown", {}, "Unknown", std::nullopt},
      {"no supply, undocumented", {}, "Resting", std::nullopt},
      {"mains offline, undocumented",
       {{"AC", {{"type", "Mains"}, {"online", "0"}}}},
       "Resting",
       false},
      {"a peripheral's supply online",
       {{"hid-dock", {{"type", "USB"}, {"scope", "Device"}, {"online", "1"}}}},
       "Discharging",
       false},
      {"a wireless charging receiver online",
       {{"wireless", {{"type", "Wireless"}, {"online", "1"}}}},
       "Discharging",
       true},
      {"a wireless charging receiver offline, full",
       {{"wireless", {{"type", "Wireless"}, {"online", "0"}}}},
       "Full",
       false},
      {"a peripheral's wireless receiver online",
       {{"wireless", {{"type", "Wireless"}, {"scope", "Device"}, {"online", "1"}}}},
       "Discharging",
       false},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Each case adds its supplies to the recorded discharging tree and then overwrites BAT0's
    // status, so only the case's status is seen.
    LinuxMachine machine(dellDischarging());
    for (const auto& [name, attributes] : testCase.supplies) {
      machine.addSupply(name, attributes);
    }
    machine.set("BAT0", "status", testCase.status);
    // isExternal is optional and stays absent when neither a supply nor the status decides.
    EXPECT_EQ(readBattery(machine).isExternal, testCase.expected);
  }
}

}  // namespace
}  // namespace corvane::linuxpower::testing
