/*
 * Table-driven checks of the sysfs attribute parsers, each test walking an array of input/expected
 * pairs. The cases show one rule shared by every parser: text that does not end in exactly one
 * newline gives nullopt, because it may be a torn read. SCOPED_TRACE labels each failure with the
 * input that caused it.
 */
#include "platform/linux/SysfsAttribute.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvane::linuxpower {
namespace {

using namespace std::string_view_literals;

// Accepts only plain decimal digits with an optional leading minus and a single trailing newline.
// Leading zeros are allowed ("007\n" gives 7). Values outside the int64 range give nullopt, and so
// do spaces, '+', '\r', hex, exponents, fractions and an embedded NUL.
TEST(SysfsInteger, TakesWhatTheKernelPrintsAndNothingElse) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> expected;
  };
  // The "sv" suffix on the last case keeps its embedded NUL; a plain literal would end the
  // string_view at that NUL.
  const Case cases[] = {
      {"42\n", 42},
      // Without its newline the read was torn: "42" may be the start of "4200000".
      {"42", std::nullopt},
      {"-", std::nullopt},
      {"0\n", 0},
      {"-1500\n", -1500},
      {"007\n", 7},
      {"9223372036854775807\n", INT64_MAX},
      {"-9223372036854775808\n", INT64_MIN},
      // Beyond 64 bits.
      {"9223372036854775808\n", std::nullopt},
      {"-9223372036854775809\n", std::nullopt},
      {"18446744073709551133\n", std::nullopt},
      {"123456789012345678901234567890\n", std::nullopt},
      // Empty, cut or garbled.
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"-\n", std::nullopt},
      {"-\n5", std::nullopt},
      {"42\n\n", std::nullopt},
      {"42\r\n", std::nullopt},
      {" 42\n", std::nullopt},
      {"42 \n", std::nullopt},
      {"+42\n", std::nullopt},
      {"4 2\n", std::nullopt},
      {"12a\n", std::nullopt},
      {"0x10\n", std::nullopt},
      {"1e6\n", std::nullopt},
      {"1.5\n", std::nullopt},
      {"Charging\n", std::nullopt},
      {"12\0\n"sv, std::nullopt},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(std::string(testCase.text));
    EXPECT_EQ(parseInteger(testCase.text), testCase.expected);
  }
}

// Strips exactly one trailing newline and keeps everything else, including leading spaces ("
// 1242\n" gives " 1242"). A missing newline, an empty result, an inner newline or an inner NUL
// gives nullopt.
TEST(SysfsText, DropsTheNewlineAndRefusesEmptyOrBrokenText) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> expected;
  };
  const Case cases[] = {
      {"Battery\n", "Battery"},
      {"Not charging\n", "Not charging"},
      {"Mains", std::nullopt},
      {"Not charg", std::nullopt},
      {" 1242\n", " 1242"},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"Bat\ntery\n", std::nullopt},
      {"Bat\0tery\n"sv, std::nullopt},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(std::string(testCase.text));
    EXPECT_EQ(parseText(testCase.text), testCase.expected);
  }
}

// Matches the whole line exactly and is sensitive to case and spaces. "Not Charging\n" and
// "Charging" without a newline both give nullopt.
TEST(SysfsStatus, KnowsOnlyTheDocumentedValues) {
  struct Case {
    std::string_view text;
    std::optional<BatteryStatus> expected;
  };
  const Case cases[] = {
      {"Charging\n", BatteryStatus::charging},
      {"Discharging\n", BatteryStatus::discharging},
      {"Not charging\n", BatteryStatus::notCharging},
      {"Full\n", BatteryStatus::full},
      {"Unknown\n", BatteryStatus::unknown},
      {"charging\n", std::nullopt},
      {"Charging \n", std::nullopt},
      {"Charging", std::nullopt},
      {"Not Charging\n", std::nullopt},
      {"Pending charge\n", std::nullopt},
      {"Idle\n", std::nullopt},
      {"", std::nullopt},
      {"1\n", std::nullopt},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(std::string(testCase.text));
    EXPECT_EQ(parseStatus(testCase.text), testCase.expected);
  }
}

// Entries are separated by spaces, and active is the single bracketed one, or nullopt when none is
// bracketed. Two bracketed entries, empty or unclosed brackets, a missing newline or no entries at
// all reject the whole line.
TEST(SysfsUsbType, ListsTheTypesAndFindsTheBracketedOne) {
  struct Case {
    std::string_view text;
    bool isValid;
    std::vector<std::string> listed;
    std::optional<std::string> active;
  };
  const Case cases[] = {
      {"[C] PD PD_PPS\n", true, {"C", "PD", "PD_PPS"}, "C"},
      {"C [PD] PD_PPS PD_DRP\n", true, {"C", "PD", "PD_PPS", "PD_DRP"}, "PD"},
      {"Unknown SDP DCP CDP\n", true, {"Unknown", "SDP", "DCP", "CDP"}, std::nullopt},
      {"[SDP]\n", true, {"SDP"}, "SDP"},
      {"[C] [PD]\n", false, {}, std::nullopt},
      {"[]\n", false, {}, std::nullopt},
      {"C [PD\n", false, {}, std::nullopt},
      {"C [PD]", false, {}, std::nullopt},
      {"\n", false, {}, std::nullopt},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(std::string(testCase.text));
    const auto types = parseUsbTypes(testCase.text);
    // ASSERT ends the test on a mismatch, so fields of a result that should not exist are never
    // compared.
    ASSERT_EQ(types.has_value(), testCase.isValid);
    if (types) {
      EXPECT_EQ(types->listed, testCase.listed);
      EXPECT_EQ(types->active, testCase.active);
    }
  }
}

}  // namespace
}  // namespace corvane::linuxpower
