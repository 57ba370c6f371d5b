// The status item the application delegate shows: its symbol and its title.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/src/AppDelegateFixture.h"

namespace corvane {
namespace {

using testing::assisted;
using testing::ButtonWrite;
using testing::charged;
using testing::charging;
using testing::flag;
using testing::integer;
using testing::kFigureSpace;
using testing::onBattery;
using testing::onHold;
using testing::Shell;
using testing::Situation;

// Battery symbols step at the nearest quarter of the level: 12 gives 0percent, 13 to 37 give
// 25percent, 38 to 62 give 50percent, 63 to 87 give 75percent, and 88 and up give 100percent.
// Levels outside 0 to 100, both int64 extremes included, clamp to the ends, and no level counts as
// full.
TEST(StatusItem, SymbolNames) {
  struct Case {
    PowerState state;
    std::optional<std::int64_t> level;
    std::optional<std::string> name;
  };
  // Charging of either kind shows the bolt, charged and on hold show the plug, assisted picks a
  // battery symbol by level, and no battery gives no symbol.
  const Case cases[] = {
      {PowerState::charging(false), 50, "bolt.fill"},
      {PowerState::charging(true), 5, "bolt.fill"},
      {PowerState::charged(), 100, "powerplug.fill"},
      {PowerState::onHold(), 80, "powerplug.fill"},
      {PowerState::noBattery(), 50, std::nullopt},
      {PowerState::battery(), 12, "battery.0percent"},
      {PowerState::battery(), 13, "battery.25percent"},
      {PowerState::battery(), 37, "battery.25percent"},
      {PowerState::battery(), 38, "battery.50percent"},
      {PowerState::battery(), 62, "battery.50percent"},
      {PowerState::battery(), 63, "battery.75percent"},
      {PowerState::battery(), 87, "battery.75percent"},
      {PowerState::battery(), 88, "battery.100percent"},
      {PowerState::battery(), 250, "battery.100percent"},
      {PowerState::battery(), -5, "battery.0percent"},
      {PowerState::battery(), std::nullopt, "battery.100percent"},
      {PowerState::battery(), std::numeric_limits<std::int64_t>::min(), "battery.0percent"},
      {PowerState::battery(), std::numeric_limits<std::int64_t>::max(), "battery.100percent"},
      {PowerState::assisted(), 30, "battery.25percent"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.level.value_or(-1));
    EXPECT_EQ(AppDelegate::symbolName(testCase.state, testCase.level), testCase.name);
  }
}

// Charged and on hold share the plug, and both charging speeds share the bolt, so those steps
// write no image. The first assisted sample still shows the bolt, and only the second, which
// confirms it, moves to battery.50percent.
TEST(StatusItem, ImageChangesOnlyWithTheSymbolName) {
  struct Step {
    const char* name;
    Situation situation;
    std::optional<std::string> symbol;
    bool writesImage;
  };
  const Step steps[] = {
      {"charged", charged(), "powerplug.fill", true},
      {"on hold keeps the plug", onHold(), "powerplug.fill", false},
      {"slow charging", charging(2), "bolt.fill", true},
      {"fast charging keeps the bolt", charging(40), "bolt.fill", false},
      {"assisted, first sample", assisted(), "bolt.fill", false},
      {"assisted, confirmed", assisted(), "battery.50percent", true},
  };
  Shell shell;
  shell.mac.battery().set(
      "ChargerData",
      iokit::PropertyValue{iokit::PropertyDictionary{{"SlowChargingReason", integer(0)}}});
  shell.set(steps[0].situation);
  shell.launch();
  // With the timer stopped, only sampleNow refreshes, so the counts taken before each sample
  // belong to that step alone.
  shell.stopPolling();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    shell.set(step.situation);
    const std::size_t lookups = shell.appKit.symbolLookups.size();
    const std::size_t writes = shell.writes().size();
    shell.sampleNow();
    EXPECT_EQ(shell.button().shownSymbolForTesting(), step.symbol);
    bool wroteImage = false;
    for (std::size_t index = writes; index < shell.writes().size(); ++index) {
      wroteImage |= shell.writes()[index].property == ButtonWrite::Property::image;
    }
    // Launch already wrote step 0's image in the same situation, so its sample finds nothing to
    // change and its writesImage is not checked.
    if (&step != &steps[0]) {
      EXPECT_EQ(wroteImage, step.writesImage);
      // A new image costs four symbol lookups: the symbol and the three references.
      EXPECT_EQ(shell.appKit.symbolLookups.size() - lookups, step.writesImage ? 4u : 0u);
    }
  }
}

// "No symbol" is a value of its own: shown once, then equal to itself; only "never shown" differs
// from it.
TEST(StatusItem, NoSymbolIsWrittenOnceAndThenLeftAlone) {
  // Removing CurrentCapacity withholds the level, and the image write for no symbol is recorded as
  // "none". Four samples without a level write one "none", while a level that comes and goes
  // writes at each change.
  struct Case {
    const char* name;
    // Whether the battery reports its level, at launch and at each refresh after it.
    std::vector<bool> hasLevel;
    std::vector<std::string> imageWrites;
  };
  const Case cases[] = {
      {"no level from launch", {false, false, false, false}, {"none"}},
      {"level lost after launch", {true, false, false, false}, {"battery.50percent", "none"}},
      {"level comes and goes",
       {false, true, false, true},
       {"none", "battery.50percent", "none", "battery.50percent"}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Shell shell;
    // Reapplies the whole situation each time, so a CurrentCapacity removed by the previous step
    // is back before it is kept or removed again.
    const auto setLevel = [&](bool hasLevel) {
      shell.set(onBattery(6, 50));
      if (!hasLevel) {
        shell.mac.battery().remove("CurrentCapacity");
      }
    };
    // The first entry describes launch; each later one feeds one sampleNow.
    setLevel(testCase.hasLevel.front());
    shell.launch();
    shell.stopPolling();
    for (std::size_t index = 1; index < testCase.hasLevel.size(); ++index) {
      setLevel(testCase.hasLevel[index]);
      shell.sampleNow();
    }
    std::vector<std::string> imageWrites;
    for (const ButtonWrite& write : shell.writes()) {
      if (write.property == ButtonWrite::Property::image) {
        imageWrites.push_back(write.value);
      }
    }
    EXPECT_EQ(imageWrites, testCase.imageWrites);
  }
}

TEST(StatusItem, RefreshThatChangesNothingWritesNothing) {
  Shell shell;
  shell.set(onBattery(9.3, 60));
  shell.launch();
  shell.stopPolling();
  const std::vector<ButtonWrite> before = shell.writes();
  shell.sampleNow();
  shell.sampleNow();
  // Two refreshes with nothing changed add no writes of any property.
  EXPECT_EQ(shell.writes().size(), before.size());
  // A font set from elsewhere is put back at the next refresh, and only the font.
  shell.button().currentFont = appkit::Font{"Other", 9};
  shell.sampleNow();
  ASSERT_EQ(shell.writes().size(), before.size() + 1);
  EXPECT_EQ(shell.writes().back().property, ButtonWrite::Property::font);
  // The restored font is the monospaced-digit system font at the menu bar's point size, in regular
  // weight.
  EXPECT_EQ(shell.button().font(), shell.appKit.monospacedDigitSystemFont(
                                       shell.appKit.menuBarPointSize, appkit::FontWeight::regular));
}

// Without an SMC, the title comes from the battery's PowerTelemetryData. Before any reading, it is
// two figure spaces, an en dash and " W". A SystemLoad of 12'300 shows as "12.3 W", and when the
// reading goes away that title stays and nothing is written.
TEST(StatusItem, AbsentReadingKeepsTheLastTitleButTheFirst) {
  Shell shell({.hasSmc = false});
  shell.mac.battery().set("ExternalConnected", flag(true));
  shell.mac.battery().set("CurrentCapacity", integer(70));
  shell.launch();
  shell.stopPolling();
  EXPECT_EQ(shell.button().title(), kFigureSpace + kFigureSpace + "\u2013 W");

  shell.mac.battery().set(
      "PowerTelemetryData",
      iokit::PropertyValue{iokit::PropertyDictionary{{"SystemLoad", integer(12'300)}}});
  shell.sampleNow();
  EXPECT_EQ(shell.button().title(), "12.3 W");

  shell.mac.battery().remove("PowerTelemetryData");
  const std::size_t writes = shell.writes().size();
  shell.sampleNow();
  EXPECT_EQ(shell.button().title(), "12.3 W");
  EXPECT_EQ(shell.writes().size(), writes);
}

// The canvas takes the largest width and the largest height among the reference symbols that
// exist. All three give max(27, 11, 17) × max(13, 16, 15) = 27 × 16, and none gives 0 × 0. The
// symbol is drawn once and centred, so the bolt at 11 × 16 on 27 × 16 lands at (8, 0).
TEST(StatusItem, ImageIsCentredOnTheCanvasOfTheReferenceSymbols) {
  struct Case {
    const char* name;
    std::vector<std::string> missing;
    Situation situation;
    std::string symbol;
    appkit::Size canvas;
  };
  // At 13 pt: battery 27 × 13, bolt 11 × 16, plug 17 × 15.
  const Case cases[] = {
      {"all references", {}, charging(), "bolt.fill", {27, 16}},
      {"no bolt", {"bolt.fill"}, charged(), "powerplug.fill", {27, 15}},
      {"no battery", {"battery.100percent"}, charging(), "bolt.fill", {17, 16}},
      {"no reference at all",
       {"battery.100percent", "bolt.fill", "powerplug.fill"},
       onBattery(6, 25),
       "battery.25percent",
       {0, 0}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Shell shell;
    for (const std::string& name : testCase.missing) {
      shell.appKit.symbols.erase(name);
    }
    shell.set(testCase.situation);
    shell.launch();
    ASSERT_EQ(shell.button().shownSymbolForTesting(), testCase.symbol);
    const auto image = shell.button().image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), testCase.canvas);
    EXPECT_TRUE(image->isTemplate());
    const auto& drawn = static_cast<testing::FakeImage&>(*image);
    EXPECT_FALSE(drawn.isFlipped);
    // Clearing the log first leaves only this draw's entry.
    shell.appKit.drawLog.clear();
    EXPECT_TRUE(drawn.drawForTesting());
    ASSERT_EQ(shell.appKit.drawLog.size(), 1u);
    const appkit::Size symbol = shell.appKit.symbols.at(testCase.symbol);
    const appkit::Rect expected{{(testCase.canvas.width - symbol.width) * 0.5,
                                 (testCase.canvas.height - symbol.height) * 0.5},
                                symbol};
    EXPECT_EQ(shell.appKit.drawLog[0].first, testCase.symbol);
    EXPECT_EQ(shell.appKit.drawLog[0].second, expected);
  }
}

// At 26 pt, twice the 13 pt sizes, the plug's canvas is 2 × (27 × 16) = 54 × 32.
TEST(StatusItem, SymbolsFollowTheTitleFontSize) {
  Shell shell;
  shell.appKit.menuBarPointSize = 26;
  shell.set(charged());
  shell.launch();
  ASSERT_EQ(shell.button().shownSymbolForTesting(), "powerplug.fill");
  const auto image = shell.button().image();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size(), (appkit::Size{54, 32}));
}

// A symbol AppKit cannot find leaves no image, yet its name counts as shown, so a refresh at the
// same level looks nothing up. A level of 20 changes the name to battery.25percent.
TEST(StatusItem, UnknownSymbolShowsNoImageAndIsNotLookedUpAgain) {
  Shell shell;
  shell.appKit.symbols.erase("battery.50percent");
  shell.set(onBattery(6, 50));
  shell.launch();
  shell.stopPolling();
  EXPECT_EQ(shell.button().image(), nullptr);
  // Looked up once, and the name is kept as shown: no lookup at the next refresh.
  EXPECT_EQ(std::count(shell.appKit.symbolLookups.begin(), shell.appKit.symbolLookups.end(),
                       "battery.50percent"),
            1);
  const std::size_t lookups = shell.appKit.symbolLookups.size();
  shell.sampleNow();
  EXPECT_EQ(shell.appKit.symbolLookups.size(), lookups);
  shell.set(onBattery(6, 20));
  shell.sampleNow();
  EXPECT_EQ(shell.button().shownSymbolForTesting(), "battery.25percent");
}

}  // namespace
}  // namespace corvane
