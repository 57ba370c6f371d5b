/*
 * Tests the script format that drives the emulated MacBook. parseScript turns text into either
 * ScriptSteps or a ScriptError carrying a 1-based line and a reason. applyStep writes one step's
 * battery-entry properties and SMC readings onto an EmulatedMacBook, and a PowerMeter sampling
 * after each step shows the effect. Other tests cover refused lines with their numbers and exact
 * reasons, the shortest accepted step, and scripts that hold no steps.
 */
#include "platform/sim/Script.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "platform/sim/EmulatedMacBook.h"
#include "src/PowerMeter.h"

namespace corvane::sim {
namespace {

using iokit::PropertyValue;

TEST(Script, StepsPlayOnTheEmulatedMacBook) {
  // The second step is indented and has trailing spaces, which the parser must accept. A bare "="
  // removes a battery property, and "-" clears an SMC reading.
  const std::string script = R"(# Plugged in at the desk, then unplugged.
step 600 charging at the desk
battery "CurrentCapacity" = 40
battery "ExternalConnected" = Yes
battery "AdapterDetails" = {"Watts"=96,"AdapterVoltage"=20000,"Description"="pd charger"}
smc PDTR 60
smc B0AV 12000
smc B0AC 2000

step 1.5
  smc B0AC -1000    
battery "ExternalConnected" = No
battery "AdapterDetails" =
smc PDTR -
)";
  const auto parsed = parseScript(script);
  ASSERT_TRUE(std::holds_alternative<std::vector<ScriptStep>>(parsed));
  const auto& steps = std::get<std::vector<ScriptStep>>(parsed);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].seconds, 600);
  EXPECT_EQ(steps[0].label, "charging at the desk");
  // Three battery and three smc lines. The label line and the blank line are not changes.
  EXPECT_EQ(steps[0].changes.size(), 6u);
  EXPECT_EQ(steps[1].seconds, 1.5);
  EXPECT_EQ(steps[1].label, "");
  EXPECT_EQ(steps[1].changes.size(), 4u);

  EmulatedMacBook macBook;
  PowerMeter meter(macBook.iokit());

  // Steps are not cumulative on their own: only applyStep changes the machine, so the meter sees
  // nothing until a step is applied.
  applyStep(steps[0], macBook);
  PowerSample sample = meter.sample();
  EXPECT_EQ(sample.batteryLevel, 40);
  // B0AV 12000 mV × B0AC 2000 mA / 10^6 = 24 W into the battery. PDTR 60 W from the adapter leaves
  // 60 − 24 = 36 W for the system.
  EXPECT_EQ(sample.battery, 24.0);
  EXPECT_EQ(sample.adapter, 60.0);
  EXPECT_EQ(sample.system, 36.0);
  ASSERT_TRUE(sample.adapterRating);
  EXPECT_EQ(sample.adapterRating->watts, 96);
  EXPECT_EQ(sample.state(), PowerState::charging(false));

  // Changes hold until changed again: the level stays, the rest follows the second step.
  applyStep(steps[1], macBook);
  sample = meter.sample();
  EXPECT_EQ(sample.batteryLevel, 40);
  // 12000 mV × −1000 mA = −12 W. With PDTR cleared and nothing connected, the system draws that 12
  // W from the battery.
  EXPECT_EQ(sample.battery, -12.0);
  EXPECT_EQ(sample.system, 12.0);
  EXPECT_EQ(sample.adapterRating.has_value(), false);
  EXPECT_EQ(macBook.reading("PDTR"), std::nullopt);
  EXPECT_EQ(macBook.battery().property("AdapterDetails"), std::nullopt);
  EXPECT_EQ(sample.state(), PowerState::battery());
}

// Each case's line counts every line, comments and blank ones included; the "mV" case fails on its
// fourth line.
TEST(Script, RefusesLinesItDoesNotKnowWithTheirNumber) {
  struct Case {
    std::string script;
    std::size_t line;
  };
  const Case cases[] = {
      {"smc PSTR 5\n", 1},
      {"step 10\nsmc PSTR five\n", 2},
      {"step 10\nsmc PSTR\n", 2},
      {"step 10\nsmc PSTR 5 6\n", 2},
      {"step 10\nsmc TC0P 40\n", 2},
      {"step 10\nsmc PSTR nan\n", 2},
      {"step 0\n", 1},
      {"step -5\n", 1},
      {"step\n", 1},
      {"step inf\n", 1},
      // Shorter than a refresh: never seen, and the player would spin.
      {"step 1e-300\n", 1},
      {"step 0.999\n", 1},
      {"# fine\n\nstep 10\nbattery \"Voltage\" = 12000 mV\n", 4},
      {"step 10\nbattery Voltage = 12000\n", 2},
      {"step 10\nbattery \"AdapterDetails\" = {\"Watts\"=96\n", 2},
      {"step 10\nwait 5\n", 2},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.script);
    const auto parsed = parseScript(testCase.script);
    ASSERT_TRUE(std::holds_alternative<ScriptError>(parsed));
    EXPECT_EQ(std::get<ScriptError>(parsed).line, testCase.line);
    EXPECT_FALSE(std::get<ScriptError>(parsed).reason.empty());
  }
}

TEST(Script, TakesAStepOfExactlyTheShortestLength) {
  const auto parsed = parseScript("step 1\n");
  ASSERT_TRUE(std::holds_alternative<std::vector<ScriptStep>>(parsed));
  // Parsing "step 1" yields exactly the shortest length, so the bound is inclusive.
  EXPECT_EQ(std::get<std::vector<ScriptStep>>(parsed).front().seconds, kShortestStepSeconds);
}

// The reason names what is wrong with the line itself: a file that is no script at all says so at
// its first line, not that a change lacks its step.
TEST(Script, SaysWhatIsWrongWithTheLine) {
  // These two are the exact reason texts. Every case below must match one of them, or the ordering
  // rule, character for character.
  const std::string kNotText = "not a line of text: a script is plain UTF-8 text";
  const std::string kStarts = "a line starts with step, smc, battery or #, not ";
  struct Case {
    const char* name;
    std::string script;
    std::size_t line;
    std::string reason;
  };
  // Fourteen two-byte characters are shown as twelve plus an ellipsis. The cut falls between
  // characters, never inside one, so the reason stays valid UTF-8.
  const Case cases[] = {
      {"a sentence", "hello world\n", 1, kStarts + "\"hello\""},
      {"a word after a step", "step 10\nwait 5\n", 2, kStarts + "\"wait\""},
      {"an executable's header",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0",
                   9),
       1, kNotText},
      {"a PNG's header", "\x89PNG\r\n\x1a\n", 1, kNotText},
      {"a NUL byte in a comment", std::string("# a\0b\nstep 5\n", 11), 1, kNotText},
      {"a byte that is not UTF-8", "step 10\nsmc PSTR 5\xff\n", 2, kNotText},
      {"an overlong form", "step 10 \xc0\xaf\n", 1, kNotText},
      {"a surrogate", "step 10 \xed\xa0\x80\n", 1, kNotText},
      {"a C1 control", "step 10 \xc2\x85\n", 1, kNotText},
      {"a cut sequence", "step 10 \xe2\x80", 1, kNotText},
      {"a long word is cut at a character",
       "step 10\n\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
       "\u00e9\u00e9\n",
       2,
       kStarts +
           "\"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u2026\""},
      {"a change before any step", "smc PSTR 5\n", 1,
       "a change comes after the step it belongs to"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto parsed = parseScript(testCase.script);
    ASSERT_TRUE(std::holds_alternative<ScriptError>(parsed));
    EXPECT_EQ(std::get<ScriptError>(parsed).line, testCase.line);
    EXPECT_EQ(std::get<ScriptError>(parsed).reason, testCase.reason);
  }
  // Text beyond ASCII and tabs are text.
  EXPECT_TRUE(std::holds_alternative<std::vector<ScriptStep>>(
      parseScript("step 10\tcharging \u00e0 60\u202fW \U0001F50C\r\nsmc PSTR 5\n")));
}

// Blank lines and comments alone parse to an empty step list rather than an error.
TEST(Script, AnEmptyScriptHasNoSteps) {
  for (const std::string script : {"", "\n\n", "# only a comment\n"}) {
    const auto parsed = parseScript(script);
    ASSERT_TRUE(std::holds_alternative<std::vector<ScriptStep>>(parsed));
    EXPECT_TRUE(std::get<std::vector<ScriptStep>>(parsed).empty());
  }
}

}  // namespace
}  // namespace corvane::sim
