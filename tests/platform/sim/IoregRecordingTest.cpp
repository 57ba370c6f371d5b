/*
 * Tests the reader of recorded `ioreg` output. `parsePropertyLine` takes one `"Name" = value` line
 * of the text form. `parseIoregRecording` takes a whole recording in the text or the XML
 * property-list form and returns the properties of its first entry. Both follow the same
 * all-or-nothing rule: a line or value that is cut short, malformed or nested too deeply yields
 * nothing rather than part of a value. A key given twice keeps its first value and place. Fixtures
 * recorded on real machines, their prefixes and randomly damaged copies check that rule on real
 * text.
 */
#include "platform/sim/IoregRecording.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/Fixtures.h"

namespace corvane::sim {
namespace {

using corvane::testing::readFixture;
using iokit::PropertyArray;
using iokit::PropertyData;
using iokit::PropertyDictionary;
using iokit::PropertyValue;

// Short builders, one for each kind of `PropertyValue`, so the expected values read close to how
// `ioreg` prints them.
PropertyValue integer(std::int64_t value) {
  return PropertyValue{value};
}
PropertyValue text(std::string value) {
  return PropertyValue{std::move(value)};
}
PropertyValue flag(bool value) {
  return PropertyValue{value};
}
PropertyValue dictionary(PropertyDictionary entries) {
  return PropertyValue{std::move(entries)};
}
PropertyValue array(PropertyArray elements) {
  return PropertyValue{std::move(elements)};
}
PropertyValue data(PropertyData bytes) {
  return PropertyValue{std::move(bytes)};
}

// The cases show what the line reader passes over and accepts. It skips leading spaces, tabs and
// tree bars, takes `=` with or without spaces, and drops a closing `\r`. It reads `0x` hex
// integers, `Yes`/`No` as booleans, `<...>` as hex byte pairs (or a quoted string inside it as raw
// bytes), `(...)` as arrays and `{...}` as dictionaries.
TEST(IoregPropertyLine, ReadsEachKindOfValue) {
  struct Case {
    std::string line;
    std::string name;
    PropertyValue value;
  };
  const Case cases[] = {
      {R"(      "CurrentCapacity" = 80)", "CurrentCapacity", integer(80)},
      {R"("CurrentCapacity"=80)", "CurrentCapacity", integer(80)},
      {"\t\"Temperature\" = 2985\r", "Temperature", integer(2985)},
      {R"(  |   "Cycle" = 0x1F)", "Cycle", integer(31)},
      {R"("ExternalConnected" = Yes)", "ExternalConnected", flag(true)},
      {R"("AtCriticalLevel" = No)", "AtCriticalLevel", flag(false)},
      {R"("DeviceName" = "bq40z651")", "DeviceName", text("bq40z651")},
      {R"("IOGeneralInterest" = "IOCommand is not serializable")", "IOGeneralInterest",
       text("IOCommand is not serializable")},
      {R"("Empty" = "")", "Empty", text("")},
      {R"("Raw" = <0063006aFF>)", "Raw", data({0x00, 0x63, 0x00, 0x6A, 0xFF})},
      {R"("Raw" = <>)", "Raw", data({})},
      {R"("compatible" = <"AppleSmartBattery">)", "compatible",
       data({'A', 'p', 'p', 'l', 'e', 'S', 'm', 'a', 'r', 't', 'B', 'a', 't', 't', 'e', 'r', 'y'})},
      {R"("AppleRawAdapterDetails" = ())", "AppleRawAdapterDetails", array({})},
      {R"("CellVoltage" = (4218,4228, 4244))", "CellVoltage",
       array({integer(4218), integer(4228), integer(4244)})},
      {R"("AdapterDetails" = {"FamilyCode"=0})", "AdapterDetails",
       dictionary({{"FamilyCode", integer(0)}})},
      {R"("AdapterDetails" = {})", "AdapterDetails", dictionary({})},
      {R"("CarrierMode" = {"CarrierModeLowVoltage"=3600,"CarrierModeHighVoltage"=4100})",
       "CarrierMode",
       dictionary(
           {{"CarrierModeLowVoltage", integer(3600)}, {"CarrierModeHighVoltage", integer(4100)}})},
      // Nested dictionaries and arrays, as in IOReportLegend and UsbHvcMenu.
      {R"("Legend" = ({"Channels"=((7167869599145487988,6460407809,"BatteryCycleCount")),"Info"={"Unit"=0}}))",
       "Legend",
       array({dictionary(
           {{"Channels", array({array({integer(7167869599145487988), integer(6460407809),
                                       text("BatteryCycleCount")})})},
            {"Info", dictionary({{"Unit", integer(0)}})}})})},
      // A value that ioreg printed empty is left out of its dictionary; the rest stays.
      {R"("BatteryData" = {"Qstart"=0,"AdapterPower"=,"SystemPower"=,"Ra02"=107})", "BatteryData",
       dictionary({{"Qstart", integer(0)}, {"Ra02", integer(107)}})},
      {R"("BatteryData" = {"AdapterPower"=})", "BatteryData", dictionary({})},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.line);
    // Each case must give a line, a name and a value that all match exactly.
    const auto parsed = parsePropertyLine(testCase.line);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->name, testCase.name);
    EXPECT_EQ(parsed->value, testCase.value);
  }
}

// `ioreg` prints negative numbers as their unsigned 64-bit form, and the reader turns them back to
// two's complement. For example, 18446744073709551133 is 2^64 − 483, so it reads as −483, and 2^63
// reads as INT64_MIN. One past 2^64 − 1 makes the whole line fail rather than wrap.
TEST(IoregPropertyLine, UnsignedPrintsOfNegativeNumbersBecomeTheSignedValue) {
  struct Case {
    std::string digits;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"18446744073709551133", -483},
      {"18446744073709545772", -5844},
      {"18446744073709551615", -1},
      {"9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {"18446744073172697098", -536854518},
      {"0", 0},
      // Beyond 64 bits it is no number at all, not a wrapped one.
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.digits);
    const auto parsed = parsePropertyLine("\"Amperage\" = " + testCase.digits);
    if (!testCase.value) {
      EXPECT_EQ(parsed, std::nullopt);
      continue;
    }
    // `value` is itself optional, since a printed line can lack a value, so it is checked before
    // `integer()` is used.
    ASSERT_TRUE(parsed && parsed->value);
    EXPECT_EQ(parsed->value->integer(), testCase.value);
  }
}

// A name with nothing after `=` still makes a line, but with an empty value. This differs from a
// line that fails, which gives no line at all.
TEST(IoregPropertyLine, AValueThatIsNotPrintedIsKnownAsNothing) {
  for (const std::string line : {R"("AdapterPower" =)", R"(  "AdapterPower" =   )"}) {
    SCOPED_TRACE(line);
    const auto parsed = parsePropertyLine(line);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->name, "AdapterPower");
    EXPECT_EQ(parsed->value, std::nullopt);
  }
}

// Every entry must give no line: excerpts cut mid-value, tree headers and separators, and values
// that are wrong in small ways. Examples are lowercase `yes`, an odd number of hex digits in
// `<123>`, an empty or trailing array element, an unquoted key, a missing `=`, and anything left
// after the value.
TEST(IoregPropertyLine, ALineThatDoesNotParseWholeIsNoLine) {
  const std::string lines[] = {
      // Cut in the middle, as excerpts end.
      R"(      "Am)",
      R"(      "PostDischargeWaitSecon)",
      R"("IOReportLegend" = ({"IOReportChannels"=((7167869599145487988,6460407809,"B)",
      R"("PortControllerInfo" = ({"PortControllerLoserReason"=1,"Por)",
      R"("RaTableRaw" = (<00cf003a002e>,<00c6003a002f003f0048003b00360)",
      R"("PortControllerInfo" = ({"PortControllerLoserReason"=1,"PortControllerEvtBuffer"=<5ff800030)",
      R"("AdapterDetails" = {"Watts"=100)",
      R"("AdapterDetails" = {"Watts"=100,)",
      R"("CellVoltage" = (4218,4228)",
      R"("DeviceName" = "bq40z)",
      // Headers and separators.
      "+-o AppleSmartBattery  <class AppleSmartBattery, id 0x10000091e, registered>",
      "    {",
      "    }",
      "# ---- excerpt 2 ----",
      "=== AppleSmartBattery ===",
      "hw.model: Mac14,6",
      "/usr/sbin/ioreg",
      "",
      // Malformed values and trailing text.
      R"("CurrentCapacity" = 80 %)",
      R"("CurrentCapacity" = 80})",
      R"("CurrentCapacity" = 8O)",
      R"("CurrentCapacity" = -)",
      R"("ExternalConnected" = yes)",
      R"("Raw" = <0g>)",
      R"("Raw" = <123>)",
      R"("List" = (1,,2))",
      R"("List" = (1,))",
      R"("Dict" = {"a"=1,,"b"=2})",
      R"("Dict" = {a=1})",
      R"("Dict" = {"a" 1})",
      R"(CurrentCapacity = 80)",
      R"("CurrentCapacity" 80)",
      R"("CurrentCapacity" = 80 = 81)",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(parsePropertyLine(line), std::nullopt);
  }
}

// Somewhere between 21 and 100000 levels, nesting is refused with no line. 20 levels must still
// parse.
TEST(IoregPropertyLine, NestingBeyondAnyRegistryEntryIsRefusedNotRecursedInto) {
  const std::string deep = "\"Deep\" = " + std::string(100000, '(') + std::string(100000, ')');
  EXPECT_EQ(parsePropertyLine(deep), std::nullopt);
  const std::string shallow = "\"Deep\" = " + std::string(20, '(') + std::string(20, ')');
  EXPECT_NE(parsePropertyLine(shallow), std::nullopt);
}

// Only three properties survive. The headers and the excerpt marker are skipped, the cut
// `BatteryData` and `"Am` lines are dropped, and the second `CurrentCapacity` loses to the first.
// `AdapterPower`, printed with no value, is left out of the dictionary entirely. The wrapped
// amperage comes back as −483.
TEST(IoregRecording, ReadsTheEntrysLinesAndSkipsEverythingElse) {
  const std::string recording =
      "=== AppleSmartBattery ===\n"
      "+-o AppleSmartBattery  <class AppleSmartBattery, id 0x100000aa7, registered>\n"
      "    {\n"
      "      \"CurrentCapacity\" = 80\n"
      "      \"BatteryData\" = {\"Ra03\"=62,\"RaTableRaw\"=(<00cf003a>,<00c6003a002f00\n"
      "      \"ExternalConnected\" = No\r\n"
      "      \"Am\n"
      "# ---- excerpt 2 ----\n"
      "      \"InstantAmperage\" = 18446744073709551133\n"
      "      \"CurrentCapacity\" = 81\n"
      "      \"AdapterPower\" =\n"
      "      \"PortControllerInfo\" = ({\"PortControllerLoserReason\"=1,\"Por";
  const PropertyDictionary expected = {
      {"CurrentCapacity", integer(80)},
      {"ExternalConnected", flag(false)},
      {"InstantAmperage", integer(-483)},
  };
  EXPECT_EQ(parseIoregRecording(recording), expected);
}

// The `+-o` line of the child entry ends the first entry even though it sits inside its tree bars,
// so the child's `Voltage` and `Child` are not merged in.
TEST(IoregRecording, TheFirstEntryEndsAtTheNextEntryHeader) {
  const std::string recording =
      "+-o AppleSmartBattery  <class AppleSmartBattery>\n"
      "  | {\n"
      "  |   \"Voltage\" = 12100\n"
      "  | }\n"
      "  | \n"
      "  +-o AppleSmartBatteryChild  <class IOService>\n"
      "      {\n"
      "        \"Voltage\" = 5000\n"
      "        \"Child\" = Yes\n"
      "      }\n";
  const PropertyDictionary expected = {{"Voltage", integer(12100)}};
  EXPECT_EQ(parseIoregRecording(recording), expected);
}

// In the XML form, the command line before the document is skipped and the `&amp;`/`&lt;`/`&gt;`
// entities are decoded. The comment and the `<real>` are passed over while reading carries on. The
// base64 `AAEC/w==` becomes bytes 00 01 02 FF, and an unsigned integer wraps like in the text
// form. The cut `BatteryData` is dropped whole.
TEST(IoregRecording, ReadsThePropertyListFormAndStopsBeforeAValueCutShort) {
  const std::string recording = R"(/usr/sbin/ioreg -arn AppleSmartBattery
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<array>
	<dict>
		<key>AdapterDetails</key>
		<dict>
			<key>Watts</key>
			<integer>96</integer>
			<key>Name</key>
			<string>A &amp; B &lt;96W&gt;</string>
		</dict>
		<key>Amperage</key>
		<integer>-1889</integer>
		<key>Wrapped</key>
		<integer>18446744073709551133</integer>
		<!-- a comment -->
		<key>ExternalConnected</key>
		<false/>
		<key>IsCharging</key>
		<true/>
		<key>Empty</key>
		<dict/>
		<key>Cells</key>
		<array>
			<integer>3824</integer>
			<integer>3888</integer>
		</array>
		<key>Blob</key>
		<data>AAEC/w==</data>
		<key>Ratio</key>
		<real>0.5</real>
		<key>After</key>
		<integer>1</integer>
		<key>BatteryData</key>
		<dict>
			<key>AdapterPower</key>
			<integer>850930859</integer>
			<key>CellVoltage</key>
			<array>
				<integer>3824</integer>
)";
  const PropertyDictionary expected = {
      {"AdapterDetails", dictionary({{"Watts", integer(96)}, {"Name", text("A & B <96W>")}})},
      {"Amperage", integer(-1889)},
      {"Wrapped", integer(-483)},
      {"ExternalConnected", flag(false)},
      {"IsCharging", flag(true)},
      {"Empty", dictionary({})},
      {"Cells", array({integer(3824), integer(3888)})},
      {"Blob", data({0x00, 0x01, 0x02, 0xFF})},
      // "Ratio" has no kind of registry value here and is left out; "BatteryData" is cut.
      {"After", integer(1)},
  };
  EXPECT_EQ(parseIoregRecording(recording), expected);
}

// Both forms must agree. The second `A` and the second `D` are dropped whole, so `x=9` is not
// merged into `D`. Inside `D`, the repeated `x` keeps 1 and its place before `y`.
TEST(IoregRecording, AKeyGivenTwiceKeepsItsFirstValueAndPlaceInEveryDictionary) {
  struct Case {
    const char* what;
    std::string recording;
  };
  const Case cases[] = {
      {"text form",
       "+-o AppleSmartBattery  <class AppleSmartBattery>\n"
       "    {\n"
       "      \"A\" = 1\n"
       "      \"D\" = {\"x\"=1,\"y\"=2,\"x\"=3}\n"
       "      \"B\" = 2\n"
       "      \"A\" = 3\n"
       "      \"D\" = {\"x\"=9}\n"
       "    }\n"},
      {"property list form",
       "<plist version=\"1.0\">\n<array>\n<dict>\n"
       "<key>A</key><integer>1</integer>\n"
       "<key>D</key><dict><key>x</key><integer>1</integer><key>y</key><integer>2</integer>"
       "<key>x</key><integer>3</integer></dict>\n"
       "<key>B</key><integer>2</integer>\n"
       "<key>A</key><integer>3</integer>\n"
       "<key>D</key><dict><key>x</key><integer>9</integer></dict>\n"
       "</dict>\n</array>\n</plist>\n"},
  };
  const PropertyDictionary expected = {
      {"A", integer(1)},
      {"D", dictionary({{"x", integer(1)}, {"y", integer(2)}})},
      {"B", integer(2)},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.what);
    EXPECT_EQ(parseIoregRecording(testCase.recording), expected);
  }
}

TEST(IoregRecording, ManyKeysPrintedTwiceKeepTheFirstPrintsInOrder) {
  // Each key printed again three thousand lines later, with another value.
  constexpr int kKeys = 3000;
  std::string recording = "+-o AppleSmartBattery  <class AppleSmartBattery>\n";
  PropertyDictionary expected;
  for (int round = 0; round < 2; ++round) {
    for (int index = 0; index < kKeys; ++index) {
      // 7 and 3000 share no factor, so `(index * 7) % 3000` visits each of the 3000 names exactly
      // once per round, in a scrambled order. The expected order is the first round's print order,
      // not sorted.
      const std::string name = "Key" + std::to_string((index * 7) % kKeys);
      // The second round's values start at 3000, so a second print that won over the first would
      // show up as a mismatch.
      recording += "  \"" + name + "\" = " + std::to_string(round * kKeys + index) + "\n";
      if (round == 0) {
        expected.push_back({name, integer(index)});
      }
    }
  }
  EXPECT_EQ(parseIoregRecording(recording), expected);
}

// For each fixture the test checks the total number of properties, some chosen values, and names
// that must be missing. The missing names include cut-off forms such as `Am` and
// `PostDischargeWaitSecon`.
TEST(IoregRecording, ReadsEachRecordedFixtureWithoutHalfReadValues) {
  struct Case {
    std::string file;
    std::size_t count;
    std::vector<std::pair<std::string, PropertyValue>> some;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"macos-ioreg-xml_raycast-15996_on-battery_head-excerpt.txt",
       8,
       {{"Amperage", integer(-1889)},
        {"AdapterDetails", dictionary({{"AdapterID", integer(0)},
                                       {"AdapterRevision", integer(0)},
                                       {"FamilyCode", integer(0)},
                                       {"SerialNumber", integer(0)}})},
        {"AvgTimeToFull", integer(65535)}},
       {"BatteryData", "CurrentCapacity"}},
      {"macos-ioreg_grischard-magsafe-100W_ac-full_whatcable-154_excerpts.txt",
       20,
       {{"CurrentCapacity", integer(100)},
        {"built-in", flag(true)},
        {"InstantAmperage", integer(0)},
        {"MaxCapacity", integer(100)}},
       {"Am", "PortControllerInfo", "ExternalConnected"}},
      {"macos-ioreg_m1pro-MacBookPro18-1_ac-full-45W_grep-filtered.txt",
       15,
       {{"AppleRawBatteryVoltage", integer(12690)}, {"Temperature", integer(2985)}},
       {"Voltage", "CurrentCapacity"}},
      {"macos-ioreg_m1pro-MacBookPro18-1_charging-45W_grep-filtered.txt",
       13,
       {{"Voltage", integer(11928)},
        {"InstantAmperage", integer(1926)},
        {"IsCharging", flag(true)}},
       {"CurrentCapacity"}},
      {"macos-ioreg_m2max-Mac14-6_ac-power-no-adapter-details_excerpt.txt",
       5,
       {{"AdapterDetails", dictionary({{"FamilyCode", integer(0)}})}},
       {"PortControllerInfo"}},
      {"macos-ioreg_m2max-Mac14-6_adapter-attached-but-discharging_excerpts.txt",
       20,
       {{"Amperage", integer(-483)},
        {"InstantAmperage", integer(-483)},
        {"ExternalConnected", flag(true)},
        {"IOGeneralInterest", text("IOCommand is not serializable")}},
       {"BatteryData", "PortControllerInfo"}},
      {"macos-ioreg_m2max-Mac14-6_battery-nothing-plugged_head-excerpt.txt",
       21,
       {{"CurrentCapacity", integer(80)},
        {"AppleRawAdapterDetails", array({})},
        {"ExternalConnected", flag(false)}},
       {"AppleRawBatteryVoltage"}},
      {"macos-ioreg_m2max-Mac14-6_two-adapters-listed_head-excerpt.txt",
       6,
       {{"CurrentCapacity", integer(80)}, {"DeviceName", text("bq40z651")}},
       {"PostDischargeWaitSeconds", "PostDischargeWaitSecon"}},
      {"macos-ioreg_m4pro-16in_70W-apple-adapter_no-PowerTelemetryData_batt-73_head-excerpt.txt",
       11,
       {{"CurrentCapacity", integer(70)}, {"ChargerConfiguration", integer(3392)}},
       {"IOReportLegend", "PowerTelemetryData"}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.file);
    const PropertyDictionary properties =
        parseIoregRecording(readFixture("macos-ioreg/" + testCase.file));
    EXPECT_EQ(properties.size(), testCase.count);
    // The dictionary is wrapped in a `PropertyValue` only so that `find` can look names up in it.
    const PropertyValue entry{properties};
    for (const auto& [name, value] : testCase.some) {
      SCOPED_TRACE(name);
      const PropertyValue* found = entry.find(name);
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(*found, value);
    }
    for (const std::string& name : testCase.absent) {
      EXPECT_EQ(entry.find(name), nullptr) << name;
    }
  }
}

// Every prefix of every recording (the way excerpts are cut) and random bytes written over
// them: the loader must take any text without reading outside it (checked under the
// sanitizers) and without making a property out of a line it cut short.
TEST(IoregRecording, AnyCutOrDamagedRecordingLoadsWithoutReadingOutsideIt) {
  const std::string files[] = {
      "macos-ioreg-xml_raycast-15996_on-battery_head-excerpt.txt",
      "macos-ioreg_m1pro-MacBookPro18-1_charging-45W_grep-filtered.txt",
      "macos-ioreg_m2max-Mac14-6_adapter-attached-but-discharging_excerpts.txt",
  };
  // A fixed seed makes the damaged inputs the same on every run, so a failure can be repeated.
  std::mt19937 random(20240601);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string whole = readFixture("macos-ioreg/" + file);
    const PropertyValue complete{parseIoregRecording(whole)};
    // Prefix lengths go up in steps of 7 from 0, so the empty text is always tried. The full
    // length is tried only when it is a multiple of 7.
    for (std::size_t length = 0; length <= whole.size(); length += 7) {
      const std::string cut = whole.substr(0, length);
      // A cut only ever loses properties: each one it keeps is whole.
      for (const auto& [name, value] : parseIoregRecording(cut)) {
        const PropertyValue* original = complete.find(name);
        ASSERT_NE(original, nullptr) << name << " at length " << length;
        // A number cut after some of its digits still parses whole, for example `12690` cut to
        // `126`. So a property that differs from the complete recording must at least be an
        // integer.
        if (!(*original == value)) {
          // The one legitimate difference: a number whose last digits fell behind the cut.
          ASSERT_TRUE(value.integer().has_value()) << name << " at length " << length;
        }
      }
    }
    for (int round = 0; round < 300; ++round) {
      // Each round takes a prefix of random length and overwrites 1 to 8 of its bytes with any
      // value 0–255, including NUL and bytes that are not ASCII.
      std::string damaged = whole.substr(0, random() % (whole.size() + 1));
      const int changes = 1 + static_cast<int>(random() % 8);
      for (int change = 0; change < changes && !damaged.empty(); ++change) {
        damaged[random() % damaged.size()] = static_cast<char>(random() % 256);
      }
      const PropertyDictionary properties = parseIoregRecording(damaged);
      // Each property needs at least one byte of text, so more properties than bytes would mean
      // values were made from nothing.
      EXPECT_LE(properties.size(), damaged.size());
    }
  }
}

}  // namespace
}  // namespace corvane::sim
