// Telling a charger's negotiated contract from a measurement, on the texts of
// its type and usb_type attributes.

#include "platform/linux/ChargerContract.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::linuxpower {
namespace {

// The type text is matched exactly. Lower-case "mains" and an empty text are not sources, and
// neither are Battery or UPS.
TEST(ChargerContract, SuppliesThatCanPowerTheMachine) {
  struct Case {
    const char* type;
    bool isSource;
  };
  const Case cases[] = {
      {"Mains", true},    {"USB", true},  {"USB_DCP", true}, {"USB_PD", true}, {"Wireless", true},
      {"Battery", false}, {"UPS", false}, {"mains", false},  {"", false},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.type);
    EXPECT_EQ(isPowerSourceType(testCase.type), testCase.isSource);
  }
}

// contractOf tells how voltage_now and current_now are to be taken. never: they are a measurement.
// always: they are a negotiated contract. byActiveType: the bracketed usb_type decides at each
// reading. A type of USB_C or USB_PD* is a contract whatever usb_type lists, while a list with no
// C or PD* entry is never one.
TEST(ChargerContract, TheTypeAndTheListedUsbTypesTellWhatVoltageAndCurrentAre) {
  struct Case {
    const char* type;
    // Null: no usb_type.
    const char* usbType;
    Contract contract;
  };
  const Case cases[] = {
      {"Mains", nullptr, Contract::never},
      {"USB", nullptr, Contract::never},
      {"USB_C", nullptr, Contract::always},
      {"USB_PD", nullptr, Contract::always},
      {"USB_PD_DRP", nullptr, Contract::always},
      {"USB_DCP", nullptr, Contract::never},
      {"USB", "[SDP] DCP CDP\n", Contract::never},
      {"USB", "C [PD] PD_PPS\n", Contract::always},
      {"USB", "[C] PD PD_PPS PD_DRP\n", Contract::always},
      {"USB", "SDP [DCP] CDP C PD\n", Contract::byActiveType},
      {"USB", "SDP DCP C PD\n", Contract::byActiveType},
      // Only C and PD* are contract types: a name that merely contains them is not.
      {"USB", "[CDP] APPLE_BRICK_ID\n", Contract::never},
      {"USB_C", "[SDP] DCP\n", Contract::always},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(std::string(testCase.type) + " " +
                 (testCase.usbType != nullptr ? testCase.usbType : "(none)"));
    // usb_type is parsed only when the case has one, so a null text and a failed parse are not
    // confused.
    const auto usbTypes =
        testCase.usbType != nullptr ? parseUsbTypes(testCase.usbType) : std::nullopt;
    // Stops the case if a given text failed to parse, because contractOf would otherwise see no
    // usb_type at all.
    ASSERT_EQ(usbTypes.has_value(), testCase.usbType != nullptr);
    EXPECT_EQ(contractOf(testCase.type, usbTypes), testCase.contract);
  }
  // An empty list holds no contract type, so a plain USB supply with it is never a contract.
  EXPECT_EQ(contractOf("USB", UsbTypes{}), Contract::never);
}

// A bracketed active type decides on its own, as with [DCP] against a listed PD. Only when no type
// is bracketed does any listed C or PD* make it a contract.
TEST(ChargerContract, TheActiveUsbTypeDecidesElseAnyListedContractType) {
  struct Case {
    const char* usbType;
    bool isContract;
  };
  const Case cases[] = {
      {"SDP [DCP] CDP C PD\n", false},
      {"SDP DCP CDP C [PD]\n", true},
      {"SDP DCP [C] PD\n", true},
      {"C [PD_PPS]\n", true},
      {"SDP DCP C PD\n", true},
      {"SDP DCP CDP\n", false},
      {"[CDP]\n", false},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.usbType);
    const auto usbTypes = parseUsbTypes(testCase.usbType);
    // Guards the dereference below against a text that failed to parse.
    ASSERT_TRUE(usbTypes);
    EXPECT_EQ(isContractNow(*usbTypes), testCase.isContract);
  }
}

}  // namespace
}  // namespace corvane::linuxpower
