// Adapters: a Type-C or power-delivery contract rates the adapter, a charger
// that measures its input gives its power.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/LinuxIOKit.h"
#include "src/SMC.h"
#include "tests/platform/linux/LinuxMachine.h"
#include "tests/support/SysfsTrees.h"

namespace corvane::linuxpower::testing {
namespace {

// Each case adds power supplies to a recorded charging machine and checks two outputs: the
// measured input power read from SMC key "PDTR", and the "AdapterDetails" rating on the
// "AppleSmartBattery" entry. The cases expect a supply to count only when online parses as 1 or 2.
// A contract (an active [PD], type USB_PD, or C and PD listed with nothing bracketed) gives a
// rating and no measurement. Any other supply gives a measurement and no rating.
TEST(LinuxAdapter, ContractsRateTheAdapterAndMeasurementsGiveItsPower) {
  // inputWatts is the expected "PDTR" reading; ratingWatts and ratingMillivolts are the expected
  // "Watts" and "AdapterVoltage"; nullopt means the value must be absent, not zero.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Attributes>> supplies;
    std::optional<double> inputWatts;
    std::optional<std::int64_t> ratingWatts;
    std::optional<std::int64_t> ratingMillivolts;
  };
  // voltage_now and current_now are in µV and µA, so mains at 19500000 and 3340000 is 19.5 V ×
  // 3.34 A = 65.13 W, and a contract at 20000000 and 3250000 is rated 65 W at 20000 mV. Of two
  // contracts the 65 W one wins over 45 W. A contract at zero current gives neither a rating nor a
  // measurement. An offline supply's stale readings are ignored, so beside an online mains only
  // its 65.13 W count.
  const Case cases[] = {
      {"a USB charger measuring 5 V × 2 A",
       {{"charger",
         {{"type", "USB"},
          {"online", "1"},
          {"voltage_now", "5000000"},
          {"current_now", "2000000"}}}},
       10.0,
       std::nullopt,
       std::nullopt},
      {"mains measuring 19.5 V × 3.34 A",
       {{"AC",
         {{"type", "Mains"},
          {"online", "1"},
          {"voltage_now", "19500000"},
          {"current_now", "3340000"}}}},
       65.13,
       std::nullopt,
       std::nullopt},
      {"a USB-C source with a 20 V × 3.25 A contract",
       {{"ucsi",
         {{"type", "USB"},
          {"usb_type", "C [PD] PD_PPS PD_DRP"},
          {"online", "1"},
          {"voltage_now", "20000000"},
          {"current_now", "3250000"}}}},
       std::nullopt,
       65,
       20000},
      {"a USB-C source offline",
       {{"ucsi",
         {{"type", "USB"},
          {"usb_type", "[C] PD PD_PPS"},
          {"online", "0"},
          {"voltage_now", "5000000"},
          {"current_now", "0"}}}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"an old kernel's USB_PD source",
       {{"pd",
         {{"type", "USB_PD"},
          {"online", "1"},
          {"voltage_now", "15000000"},
          {"current_now", "3000000"}}}},
       std::nullopt,
       45,
       15000},
      {"two contracts: the higher one",
       {{"ucsi-1",
         {{"type", "USB"},
          {"usb_type", "C [PD]"},
          {"online", "1"},
          {"voltage_now", "15000000"},
          {"current_now", "3000000"}}},
        {"ucsi-2",
         {{"type", "USB"},
          {"usb_type", "C [PD]"},
          {"online", "1"},
          {"voltage_now", "20000000"},
          {"current_now", "3250000"}}}},
       std::nullopt,
       65,
       20000},
      {"a contract without current",
       {{"ucsi",
         {{"type", "USB"},
          {"usb_type", "C [PD]"},
          {"online", "1"},
          {"voltage_now", "20000000"},
          {"current_now", "0"}}}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"a USB charger offline still holding its last measurement",
       {{"charger",
         {{"type", "USB"},
          {"online", "0"},
          {"voltage_now", "5000000"},
          {"current_now", "2000000"}}}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"mains offline still holding its last measurement",
       {{"AC",
         {{"type", "Mains"},
          {"online", "0"},
          {"voltage_now", "19500000"},
          {"current_now", "3340000"}}}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"a USB charger without online",
       {{"charger", {{"type", "USB"}, {"voltage_now", "5000000"}, {"current_now", "2000000"}}}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"a USB charger whose online is garbled",
       {{"charger",
         {{"type", "USB"},
          {"online", "on"},
          {"voltage_now", "5000000"},
          {"current_now", "2000000"}}}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"a USB charger online programmable (2)",
       {{"charger",
         {{"type", "USB"},
          {"online", "2"},
          {"voltage_now", "5000000"},
          {"current_now", "2000000"}}}},
       10.0,
       std::nullopt,
       std::nullopt},
      {"one charger offline, one online: only the online one",
       {{"charger-1",
         {{"type", "USB"},
          {"online", "0"},
          {"voltage_now", "5000000"},
          {"current_now", "2000000"}}},
        {"charger-2",
         {{"type", "Mains"},
          {"online", "1"},
          {"voltage_now", "19500000"},
          {"current_now", "3340000"}}}},
       65.13,
       std::nullopt,
       std::nullopt},
      {"a wireless receiver measuring 9 V × 1.1 A",
       {{"wireless",
         {{"type", "Wireless"},
          {"online", "1"},
          {"voltage_now", "9000000"},
          {"current_now", "1100000"}}}},
       9.9,
       std::nullopt,
       std::nullopt},
      {"a charger chip on a plain charger: DCP active, C and PD listed",
       {{"charger",
         {{"type", "USB"},
          {"usb_type", "SDP [DCP] CDP C PD"},
          {"online", "1"},
          {"voltage_now", "5000000"},
          {"current_now", "1500000"}}}},
       7.5,
       std::nullopt,
       std::nullopt},
      {"a charger chip with a contract: PD active",
       {{"charger",
         {{"type", "USB"},
          {"usb_type", "SDP DCP CDP C [PD]"},
          {"online", "1"},
          {"voltage_now", "9000000"},
          {"current_now", "3000000"}}}},
       std::nullopt,
       27,
       9000},
      {"no active type: C and PD listed beside DCP make it a contract",
       {{"charger",
         {{"type", "USB"},
          {"usb_type", "SDP DCP C PD"},
          {"online", "1"},
          {"voltage_now", "9000000"},
          {"current_now", "3000000"}}}},
       std::nullopt,
       27,
       9000},
      {"no contract type: SDP active",
       {{"charger",
         {{"type", "USB"},
          {"usb_type", "[SDP] DCP CDP"},
          {"online", "1"},
          {"voltage_now", "5000000"},
          {"current_now", "500000"}}}},
       2.5,
       std::nullopt,
       std::nullopt},
      {"a charger whose voltage is garbled",
       {{"charger",
         {{"type", "USB"}, {"online", "1"}, {"voltage_now", "5.0 V"}, {"current_now", "2000000"}}}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Every case starts from the same recorded battery state with only the added supplies
    // differing, and a fresh machine per case keeps one case's supplies out of the next.
    LinuxMachine machine(dellCharging());
    for (const auto& [name, attributes] : testCase.supplies) {
      machine.addSupply(name, attributes);
    }
    // All supplies are added before start(), and every read goes through the IOKit it returns.
    iokit::IOKit& io = machine.start().iokit();
    const auto smc = SMC::open(io);
    ASSERT_TRUE(smc);
    // Compared within 1e-5 because "PDTR" travels as a 32-bit float, which holds values such as
    // 65.13 only approximately.
    const auto input = smc->read("PDTR");
    // Presence must match as well: a case expecting nothing requires the read to fail, not to
    // return 0.
    EXPECT_EQ(input.has_value(), testCase.inputWatts.has_value());
    if (input && testCase.inputWatts) {
      EXPECT_NEAR(*input, *testCase.inputWatts, 1e-5);
    }
    const iokit::ServiceHandle entry = io.getMatchingService("AppleSmartBattery");
    const auto details = io.registryEntryCreateProperty(entry, "AdapterDetails");
    EXPECT_EQ(details.has_value(), testCase.ratingWatts.has_value());
    if (details && testCase.ratingWatts) {
      // The find results are dereferenced unchecked, so a served rating must carry both "Watts"
      // and "AdapterVoltage".
      EXPECT_EQ(details->find("Watts")->integer(), testCase.ratingWatts);
      EXPECT_EQ(details->find("AdapterVoltage")->integer(), testCase.ratingMillivolts);
    }
    // Balances the retain taken by getMatchingService.
    io.objectRelease(entry);
  }
}

}  // namespace
}  // namespace corvane::linuxpower::testing
