// What corvane-meter writes for recorded machines, read through the whole Linux source and the
// panel's meter on virtual time, in every output form; and the forms' own rules on chosen
// readings. Expected numbers are those RecordedMachinesTest works out by hand from the
// recordings.

#include "apps/corvane-meter/MeterOutput.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <vector>

#include "apps/corvane-meter/MeterCycle.h"
#include "src/PowerSample.h"
#include "tests/apps/MeterMachine.h"
#include "tests/platform/foundation/ScopedProcessLocale.h"
#include "tests/platform/linux/LinuxMachine.h"
#include "tests/support/Fixtures.h"
#include "tests/support/SysfsTrees.h"

namespace corvane::meter {
namespace {

using corvane::testing::readFixture;
using linuxpower::testing::MachineState;
using linuxpower::testing::statesFromRecording;
using linuxpower::testing::Supplies;

// This is the label the text and waybar forms give the computer's row. It appears first on
// machines that measure the computer's draw.
constexpr std::string_view kComputer = "Computer";

// `state` picks one state from the recording's sequence; by default it is the first.
struct Recording {
  const char* fixture;
  std::size_t state = 0;
};

// One expected string for each output form of the same reading.
struct Case {
  const char* name;
  std::vector<Recording> recordings;
  // Attributes the recording does not show.
  Supplies supplements{};
  std::string text;
  std::string json;
  std::string waybar;
  std::string metrics;
};

// Supplies and directories from each recording are merged in order. The supplements are applied
// last: operator[] creates a supply that is missing and overwrites any attribute already there. An
// index past the recording's states throws from `at` instead of reading past the end.
MachineState merged(const Case& testCase) {
  MachineState state;
  for (const Recording& recording : testCase.recordings) {
    MachineState part = statesFromRecording(readFixture(recording.fixture)).at(recording.state);
    state.supplies.merge(part.supplies);
    state.directories.merge(part.directories);
  }
  for (const auto& [supply, attributes] : testCase.supplements) {
    for (const auto& [attribute, value] : attributes) {
      state.supplies[supply][attribute] = value;
    }
  }
  return state;
}

// The states every metrics file lists, with `current` set.
std::string stateMetrics(std::string_view current) {
  std::string out =
      "# HELP corvane_power_state The power state: 1 for the current one, 0 for the others.\n"
      "# TYPE corvane_power_state gauge\n";
  for (const char* name :
       {"charging", "slow_charging", "no_battery", "battery", "charged", "on_hold", "assisted"}) {
    out += "corvane_power_state{state=\"" + std::string(name) + "\"} " +
           (name == current ? "1" : "0") + "\n";
  }
  return out;
}

// The function-local static builds the cases once, on first use, after the fixtures' names are
// available.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {
          .name = "ThinkPad BAT0 discharging",
          .recordings = {{linuxpower::testing::kThinkPad, 1}},
          .text = "Computer\t27.8 W\n"
                  "Power Adapter\t\u2013 W\n"
                  "Battery\t-27.8 W\n"
                  "Power Source: Battery\t9%\n",
          .json = R"({"system_watts":27.758186,"adapter_watts":null,"battery_watts":-27.758186,)"
                  R"("adapter_rating_watts":null,"adapter_rating_volts":null,"level_percent":9,)"
                  R"("state":"battery","external_power":false,"time_left_seconds":null})",
          .waybar = R"({"text":"27.8 W","tooltip":"Computer\t27.8 W\nPower Adapter\t)"
                    "\u2013"
                    R"( W\nBattery\t-27.8 W\nPower Source: Battery\t9%","class":"battery",)"
                    R"("percentage":9})",
          .metrics = "# HELP corvane_system_power_watts Power drawn by the whole computer.\n"
                     "# TYPE corvane_system_power_watts gauge\n"
                     "corvane_system_power_watts 27.758186\n"
                     "# HELP corvane_battery_power_watts Power flowing into the battery; "
                     "negative while it discharges.\n"
                     "# TYPE corvane_battery_power_watts gauge\n"
                     "corvane_battery_power_watts -27.758186\n"
                     "# HELP corvane_battery_level_ratio The battery's charge level, from 0 to 1.\n"
                     "# TYPE corvane_battery_level_ratio gauge\n"
                     "corvane_battery_level_ratio 0.09\n"
                     "# HELP corvane_external_power_connected Whether external power is "
                     "connected (1) or not (0).\n"
                     "# TYPE corvane_external_power_connected gauge\n"
                     "corvane_external_power_connected 0\n" +
                     stateMetrics("battery"),
      },
      {
          // The USB-PD contract is the adapter's rating, never its measured power; nothing
          // measures the computer's draw on this machine.
          .name = "USB-PD 65 W source beside Dell PN1VN08 charging",
          .recordings = {{linuxpower::testing::kChromebookUcsi, 1},
                         {linuxpower::testing::kDellCharging}},
          .text = "Power Adapter\t\u2013 W\n"
                  "Computer\t\u2013 W\n"
                  "Battery\t+5.3 W\n"
                  "Charging\t98%\n"
                  "65 W Power Adapter\t20 V\n",
          .json = R"({"system_watts":null,"adapter_watts":null,"battery_watts":5.257077,)"
                  R"("adapter_rating_watts":65,"adapter_rating_volts":20,"level_percent":98,)"
                  R"("state":"charging","external_power":true,"time_left_seconds":null})",
          .waybar = R"({"text":")"
                    "\u2013"
                    R"( W","tooltip":"Power Adapter\t)"
                    "\u2013"
                    R"( W\nComputer\t)"
                    "\u2013"
                    R"( W\nBattery\t+5.3 W\nCharging\t98%\n65 W Power Adapter\t20 V",)"
                    R"("class":"charging","percentage":98})",
          .metrics = "# HELP corvane_battery_power_watts Power flowing into the battery; "
                     "negative while it discharges.\n"
                     "# TYPE corvane_battery_power_watts gauge\n"
                     "corvane_battery_power_watts 5.257077\n"
                     "# HELP corvane_adapter_rated_power_watts The connected adapter's rated "
                     "power.\n"
                     "# TYPE corvane_adapter_rated_power_watts gauge\n"
                     "corvane_adapter_rated_power_watts 65\n"
                     "# HELP corvane_adapter_rated_voltage_volts The connected adapter's rated "
                     "voltage.\n"
                     "# TYPE corvane_adapter_rated_voltage_volts gauge\n"
                     "corvane_adapter_rated_voltage_volts 20\n"
                     "# HELP corvane_battery_level_ratio The battery's charge level, from 0 to 1.\n"
                     "# TYPE corvane_battery_level_ratio gauge\n"
                     "corvane_battery_level_ratio 0.98\n"
                     "# HELP corvane_external_power_connected Whether external power is "
                     "connected (1) or not (0).\n"
                     "# TYPE corvane_external_power_connected gauge\n"
                     "corvane_external_power_connected 1\n" +
                     stateMetrics("charging"),
      },
      {
          .name = "XPS 15 BAT1 full without power_now",
          .recordings = {{linuxpower::testing::kXps15Full}},
          .supplements = {{"BAT1", {{"type", "Battery"}}}},
          .text = "Power Adapter\t\u2013 W\n"
                  "Computer\t\u2013 W\n"
                  "Battery\t\u2013 W\n"
                  "Fully Charged\t100%\n",
          .json = R"({"system_watts":null,"adapter_watts":null,"battery_watts":null,)"
                  R"("adapter_rating_watts":null,"adapter_rating_volts":null,)"
                  R"("level_percent":100,"state":"charged","external_power":true,)"
                  R"("time_left_seconds":null})",
          .waybar = R"({"text":")"
                    "\u2013"
                    R"( W","tooltip":"Power Adapter\t)"
                    "\u2013"
                    R"( W\nComputer\t)"
                    "\u2013"
                    R"( W\nBattery\t)"
                    "\u2013"
                    R"( W\nFully Charged\t100%","class":"charged","percentage":100})",
          .metrics = "# HELP corvane_battery_level_ratio The battery's charge level, from 0 to 1.\n"
                     "# TYPE corvane_battery_level_ratio gauge\n"
                     "corvane_battery_level_ratio 1\n"
                     "# HELP corvane_external_power_connected Whether external power is "
                     "connected (1) or not (0).\n"
                     "# TYPE corvane_external_power_connected gauge\n"
                     "corvane_external_power_connected 1\n" +
                     stateMetrics("charged"),
      },
  };
  return all;
}

// The one-shot reading of a machine, as the program takes it.
MeterReading oneReading(const MachineState& state) {
  // If the reading has not finished after 5 virtual seconds, the expectation fails. A default
  // MeterReading is then returned, so the form checks fail visibly instead of crashing on an empty
  // optional.
  testing::MeterMachine machine(state);
  std::optional<MeterReading> taken;
  const OneReading reading(machine.meter, machine.loop, machine.loop,
                           [&taken](const MeterReading& value) { taken = value; });
  machine.loop.advance(5.0);
  EXPECT_TRUE(reading.isDone());
  return taken.value_or(MeterReading{});
}

// Each case is read once, then all four forms are checked against that same reading.
TEST(MeterOutput, RecordedMachinesInEveryForm) {
  for (const Case& testCase : cases()) {
    SCOPED_TRACE(testCase.name);
    const MeterReading reading = oneReading(merged(testCase));
    EXPECT_EQ(readingText(reading, kComputer), testCase.text);
    EXPECT_EQ(readingJson(reading), testCase.json);
    EXPECT_EQ(waybarJson(reading, kComputer), testCase.waybar);
    EXPECT_EQ(prometheusText(reading), testCase.metrics);
  }
}

// An empty reading gives null for every number and no_battery as the state. Waybar leaves out
// percentage, and the metrics leave out every watts and ratio line instead of writing 0.
TEST(MeterOutput, NothingReadIsNullNeverZero) {
  const MeterReading nothing;
  EXPECT_EQ(readingJson(nothing),
            R"({"system_watts":null,"adapter_watts":null,"battery_watts":null,)"
            R"("adapter_rating_watts":null,"adapter_rating_volts":null,"level_percent":null,)"
            R"("state":"no_battery","external_power":false,"time_left_seconds":null})");
  EXPECT_EQ(waybarJson(nothing, kComputer),
            "{\"text\":\"\u2013 W\",\"tooltip\":\"Computer\\t\u2013 W\",\"class\":\"no_battery\"}");
  EXPECT_EQ(prometheusText(nothing).find("_watts "), std::string::npos);
  EXPECT_EQ(prometheusText(nothing).find("_ratio "), std::string::npos);
}

// A zero reading must stay a reading: 0 W, and -0.0 printed as plain 0. A rating with 0 volts
// keeps its 96 watts, but its volts become null and the voltage metric is left out.
TEST(MeterOutput, ZeroWattsIsAReadingAndAdapterWithoutVoltageHasNullVolts) {
  MeterReading reading;
  reading.sample.system = 0.0;
  reading.sample.battery = -0.0;
  reading.sample.batteryLevel = 0;
  reading.sample.isExternalPowerConnected = true;
  reading.sample.adapterRating = AdapterRating{.watts = 96, .volts = 0};
  reading.state = PowerState::onHold();
  EXPECT_EQ(readingJson(reading),
            R"({"system_watts":0,"adapter_watts":null,"battery_watts":0,)"
            R"("adapter_rating_watts":96,"adapter_rating_volts":null,"level_percent":0,)"
            R"("state":"on_hold","external_power":true,"time_left_seconds":null})");
  const std::string metrics = prometheusText(reading);
  EXPECT_NE(metrics.find("\ncorvane_system_power_watts 0\n"), std::string::npos);
  EXPECT_NE(metrics.find("\ncorvane_battery_level_ratio 0\n"), std::string::npos);
  EXPECT_EQ(metrics.find("corvane_adapter_rated_voltage_volts"), std::string::npos);
}

// The time left is written in whole seconds in both machine forms: 5400.4 becomes 5400.
TEST(MeterOutput, TimeLeftInWholeSecondsWhenKnown) {
  MeterReading reading;
  reading.secondsLeft = 5400.4;
  EXPECT_NE(readingJson(reading).find(R"("time_left_seconds":5400})"), std::string::npos);
  EXPECT_NE(prometheusText(reading).find("\ncorvane_battery_time_left_seconds 5400\n"),
            std::string::npos);
}

// Slow charging has its own name, so charging(true) and charging(false) map to different states.
TEST(MeterOutput, StateNames) {
  const struct {
    PowerState state;
    std::string_view name;
  } kNames[] = {
      {PowerState::charging(false), "charging"}, {PowerState::charging(true), "slow_charging"},
      {PowerState::noBattery(), "no_battery"},   {PowerState::battery(), "battery"},
      {PowerState::charged(), "charged"},        {PowerState::onHold(), "on_hold"},
      {PowerState::assisted(), "assisted"}};
  for (const auto& entry : kNames) {
    EXPECT_EQ(stateName(entry.state), entry.name);
  }
}

// Scripts and collectors parse one form whatever the user's region; people read theirs.
TEST(MeterOutput, MachineFormsIgnoreTheLocaleAndTextFollowsIt) {
  // German formatting uses a comma as the decimal mark. The assertion stops the test when that
  // locale is missing rather than passing on the default one.
  corvane::testing::ScopedProcessLocale locale;
  ASSERT_TRUE(locale.set(LC_ALL, "de_DE.UTF-8"));
  MeterReading reading;
  reading.sample.system = 12.25;
  // JSON and metrics keep 12.25 with a point. The text and waybar forms round to one decimal in
  // the user's locale, so 12.25 shows as 12,2.
  EXPECT_TRUE(readingJson(reading).starts_with(R"({"system_watts":12.25,)"));
  EXPECT_NE(prometheusText(reading).find("\ncorvane_system_power_watts 12.25\n"),
            std::string::npos);
  EXPECT_EQ(readingText(reading, kComputer), "Computer\t12,2 W\n");
  EXPECT_TRUE(waybarJson(reading, kComputer).starts_with(R"({"text":"12,2 W",)"));
}

// waybar parses text and tooltip as Pango markup; JSON needs its own escapes.
TEST(MeterOutput, WaybarEscapesMarkupAndJson) {
  // The label is escaped for markup first (& to &amp;, < to &lt;, > to &gt;) and then for JSON
  // (the quote to \" and the backslash to \\). The label appears only in the tooltip, so the text
  // field is unaffected.
  const MeterReading reading;
  EXPECT_EQ(waybarJson(reading, "A&B <\"x\">\\"),
            "{\"text\":\"\u2013 W\",\"tooltip\":\"A&amp;B &lt;\\\"x\\\"&gt;\\\\\\t\u2013 W\","
            "\"class\":\"no_battery\"}");
}

}  // namespace
}  // namespace corvane::meter
