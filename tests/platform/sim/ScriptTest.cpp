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
  EXPECT_EQ(steps[0].changes.size(), 6u);
  EXPECT_EQ(steps[1].seconds, 1.5);
  EXPECT_EQ(steps[1].label, "");
  EXPECT_EQ(steps[1].changes.size(), 4u);

  EmulatedMacBook macBook;
  PowerMeter meter(macBook.iokit());

  applyStep(steps[0], macBook);
  PowerSample sample = meter.sample();
  EXPECT_EQ(sample.batteryLevel, 40);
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
  EXPECT_EQ(sample.battery, -12.0);
  EXPECT_EQ(sample.system, 12.0);
  EXPECT_EQ(sample.adapterRating.has_value(), false);
  EXPECT_EQ(macBook.reading("PDTR"), std::nullopt);
  EXPECT_EQ(macBook.battery().property("AdapterDetails"), std::nullopt);
  EXPECT_EQ(sample.state(), PowerState::battery());
}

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

TEST(Script, AnEmptyScriptHasNoSteps) {
  for (const std::string script : {"", "\n\n", "# only a comment\n"}) {
    const auto parsed = parseScript(script);
    ASSERT_TRUE(std::holds_alternative<std::vector<ScriptStep>>(parsed));
    EXPECT_TRUE(std::get<std::vector<ScriptStep>>(parsed).empty());
  }
}

}  // namespace
}  // namespace corvane::sim
