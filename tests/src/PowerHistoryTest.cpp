/*
 * Checks the power history kept for the panel: DrawHistory's per-slot means over the last hour,
 * UnpluggedEnergy's watt-hours since an unplug it saw, and PowerHistory, which takes timed samples
 * through record and turns them into panel items for a given PowerState and locale. The sample
 * helpers keep one sign rule, where a negative battery figure means the battery is discharging.
 * The item helpers pick the rows and the graph out of the item list. The free text functions are
 * checked on their own for English, German and Arabic output.
 */
#include "src/PowerHistory.h"

#include <gtest/gtest.h>

#include <cmath>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Foundation.h"

namespace corvane {
namespace {

using swiftui::PanelDivider;
using swiftui::PanelGraph;
using swiftui::PanelItem;
using swiftui::PanelRow;

const foundation::Locale kEnglish{"en_US.UTF-8"};
const foundation::Locale kGerman{"de_DE.UTF-8"};
const foundation::Locale kArabic{"ar_EG.UTF-8"};

// The battery alone feeds the system, so its figure is the negative of the draw: onBattery(10)
// gives a battery figure of -10 W.
PowerSample onBattery(double system) {
  PowerSample sample;
  sample.system = system;
  sample.battery = -system;
  sample.batteryLevel = 50;
  return sample;
}

// The adapter covers both the system and the charge, so adapter = system + battery: onAdapter(8,
// 12) draws 20 W from it.
PowerSample onAdapter(double system, double battery) {
  PowerSample sample;
  sample.system = system;
  sample.adapter = system + battery;
  sample.battery = battery;
  sample.batteryLevel = 50;
  sample.isExternalPowerConnected = true;
  return sample;
}

// Keeps only the text rows, in order, and drops dividers and graphs.
std::vector<PanelRow> rowsOf(const std::vector<PanelItem>& items) {
  std::vector<PanelRow> rows;
  for (const PanelItem& item : items) {
    if (const auto* row = std::get_if<PanelRow>(&item)) {
      rows.push_back(*row);
    }
  }
  return rows;
}

const PanelGraph* graphOf(const std::vector<PanelItem>& items) {
  for (const PanelItem& item : items) {
    if (const auto* graph = std::get_if<PanelGraph>(&item)) {
      return graph;
    }
  }
  return nullptr;
}

// Readings at 0, 10 and 29.9 s share one slot with mean (10 + 20 + 30) / 3 = 20, while 30 s opens
// the next slot. The absent and NaN readings at 31 and 32 s leave that slot at 7.
TEST(DrawHistory, EachSlotIsTheMeanOfItsReadingsAndOlderThanAnHourIsGone) {
  DrawHistory history;
  history.add(0, 10.0);
  history.add(10, 20.0);
  history.add(29.9, 30.0);
  history.add(30, 7.0);
  history.add(31, std::nullopt);
  history.add(32, NAN);

  std::vector<std::optional<double>> hour = history.lastHour(45);
  ASSERT_EQ(hour.size(), DrawHistory::kSlotCount);
  EXPECT_EQ(hour.back(), 7.0);
  EXPECT_EQ(hour[hour.size() - 2], 20.0);
  EXPECT_FALSE(hour.front());

  // An hour later the first slot has left the graph, and the second is the oldest.
  hour = history.lastHour(3600 + 29);
  EXPECT_EQ(hour.front(), 7.0);
  for (std::size_t index = 1; index < hour.size(); ++index) {
    EXPECT_FALSE(hour[index]) << index;
  }
  // A slot comes round again after an hour and starts afresh.
  history.add(3600 + 5, 50.0);
  hour = history.lastHour(3600 + 5);
  // The reading at 3605 s reuses the first slot and gives 50, not a mean with the old readings.
  // The slot before it has no reading.
  EXPECT_EQ(hour.back(), 50.0);
  EXPECT_EQ(hour[hour.size() - 2], std::nullopt);
}

TEST(UnpluggedEnergy, CountsTheDrawFromASeenUnplugOnly) {
  UnpluggedEnergy energy;
  // Started on battery: what came before is unknown.
  energy.add(0, 10.0, false);
  energy.add(1, 10.0, false);
  EXPECT_FALSE(energy.wattHours());

  energy.add(2, 30.0, true);
  EXPECT_FALSE(energy.wattHours());
  energy.add(3, 18.0, false);
  // The unplug is seen here, after a plugged reading, so the count starts at zero.
  EXPECT_EQ(energy.wattHours(), 0.0);
  // 18 W for ten minutes of one-second readings is 3 Wh.
  for (int second = 4; second <= 603; ++second) {
    energy.add(second, 18.0, false);
  }
  // There are 600 readings from 4 to 603 s, a second apart: 18 W × 600 s / 3600 = 3 Wh.
  EXPECT_NEAR(energy.wattHours().value_or(0), 3.0, 1e-9);
  // A suspend of an hour adds nothing; an absent reading adds nothing.
  energy.add(4203, 18.0, false);
  energy.add(4204, std::nullopt, false);
  EXPECT_NEAR(energy.wattHours().value_or(0), 3.0, 1e-9);
  energy.add(4205, 36.0, false);
  // Only the one second since the absent reading counts: 36 W × 1 s / 3600 = 0.01 Wh.
  EXPECT_NEAR(energy.wattHours().value_or(0), 3.01, 1e-9);

  // Plugged in: nothing shows. Unplugged again: a new count.
  energy.add(4206, 36.0, true);
  EXPECT_FALSE(energy.wattHours());
  energy.add(4207, 36.0, false);
  EXPECT_EQ(energy.wattHours(), 0.0);
}

TEST(PowerHistory, NothingBeforeTheFirstSample) {
  const PowerHistory history;
  EXPECT_TRUE(history.items(PowerState::battery(), kEnglish).empty());
}

TEST(PowerHistory, ADividerSetsItsItemsApartAndTheGraphComesLast) {
  PowerHistory history;
  history.record(foundation::Date(100), onBattery(12.3), std::nullopt, std::nullopt);
  const std::vector<PanelItem> items = history.items(PowerState::battery(), kEnglish);
  ASSERT_EQ(items.size(), 2U);
  EXPECT_TRUE(std::holds_alternative<PanelDivider>(items.front()));
  const auto* graph = std::get_if<PanelGraph>(&items.back());
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->label, "Last Hour");
  // The top is the highest slot rounded up to five watts.
  EXPECT_EQ(graph->scaleLabel, "15 W");
  ASSERT_EQ(graph->heights.size(), DrawHistory::kSlotCount);
  // The newest slot's height is its mean over the top: 12.3 / 15 = 0.82.
  EXPECT_NEAR(graph->heights.back().value_or(0), 12.3 / 15.0, 1e-9);
}

TEST(PowerHistory, GraphScaleHasAFloorAndReadsInTheLocalesDigits) {
  PowerHistory history;
  history.record(foundation::Date(100), onBattery(0.0), std::nullopt, std::nullopt);
  EXPECT_EQ(graphOf(history.items(PowerState::battery(), kEnglish))->scaleLabel, "5 W");
  // The samples at 100 and 101 s share a slot with mean (0 + 40) / 2 = 20 W. That is already a
  // multiple of five, so the top is 20 W.
  history.record(foundation::Date(101), onBattery(40.0), std::nullopt, std::nullopt);
  // U+2067 RIGHT-TO-LEFT ISOLATE, Arabic-Indic digits, U+2069 POP DIRECTIONAL ISOLATE.
  EXPECT_EQ(graphOf(history.items(PowerState::battery(), kArabic))->scaleLabel,
            "\u2067\u0662\u0660 W\u2069");
}

// A discharge, a plug change and a charge, a sample a second, through the panel's items.
TEST(PowerHistory, TimeLeftShowsOnceSettledAndStartsAgainAtAPlugChange) {
  PowerHistory history;
  const BatteryEnergy energy{.wattHours = 30.0, .fullWattHours = 60.0};
  int second = 0;
  for (; second < 60; ++second) {
    history.record(foundation::Date(second), onBattery(10.0), energy, std::nullopt);
    // Sixty one-second samples, from 0 to 59 s, are not yet enough for a time to show.
    ASSERT_TRUE(rowsOf(history.items(PowerState::battery(), kEnglish)).empty()) << second;
  }
  history.record(foundation::Date(second), onBattery(10.0), energy, std::nullopt);
  std::vector<PanelRow> rows = rowsOf(history.items(PowerState::battery(), kEnglish));
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].label, "Time to Empty");
  // 30 Wh left at 10 W lasts exactly 3 hours.
  EXPECT_EQ(rows[0].value, "3 hr, 0 min");

  // Plugged in at a charge limit of 80 %: no time until the charge has settled, then the time
  // until 48 Wh at 12 W.
  ++second;
  const int pluggedAt = second;
  for (; second < pluggedAt + 60; ++second) {
    history.record(foundation::Date(second), onAdapter(8.0, 12.0), energy, 80);
    ASSERT_TRUE(rowsOf(history.items(PowerState::charging(false), kEnglish)).empty()) << second;
  }
  history.record(foundation::Date(second), onAdapter(8.0, 12.0), energy, 80);
  rows = rowsOf(history.items(PowerState::charging(false), kEnglish));
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].label, "Time to Full");
  // 80 % of 60 Wh is 48 Wh. From 30 Wh that leaves 18 Wh to go, which at 12 W takes 1.5 hours.
  EXPECT_EQ(rows[0].value, "1 hr, 30 min");
}

TEST(PowerHistory, ATinyRateShowsNoTime) {
  PowerHistory history;
  for (int second = 0; second <= 600; ++second) {
    history.record(foundation::Date(second), onBattery(0.01),
                   BatteryEnergy{.wattHours = 59.5, .fullWattHours = 60.0}, std::nullopt);
  }
  // 59.5 Wh at 0.01 W would last 5950 hours, and no time is given for that.
  EXPECT_FALSE(history.timeLeft());
  EXPECT_TRUE(rowsOf(history.items(PowerState::battery(), kEnglish)).empty());
}

TEST(PowerHistory, ChargeLimitRowOnlyOnHold) {
  PowerHistory history;
  history.record(foundation::Date(1), onAdapter(7.0, 0.0), std::nullopt, 80);
  const std::vector<PanelRow> held = rowsOf(history.items(PowerState::onHold(), kEnglish));
  ASSERT_EQ(held.size(), 1U);
  EXPECT_EQ(held[0].label, "Held at 80 % by the charge limit");
  EXPECT_EQ(held[0].value, "");
  EXPECT_TRUE(rowsOf(history.items(PowerState::charged(), kEnglish)).empty());
  EXPECT_TRUE(rowsOf(history.items(PowerState::charging(false), kEnglish)).empty());

  // A sample without a charge limit drops the row, although the state is still on hold.
  history.record(foundation::Date(2), onAdapter(7.0, 0.0), std::nullopt, std::nullopt);
  EXPECT_TRUE(rowsOf(history.items(PowerState::onHold(), kEnglish)).empty());
}

TEST(PowerHistory, EnergySinceTheUnplugShowsOnBattery) {
  PowerHistory history;
  history.record(foundation::Date(0), onAdapter(20.0, 5.0), std::nullopt, std::nullopt);
  history.record(foundation::Date(1), onBattery(20.0), std::nullopt, std::nullopt);
  for (int second = 2; second <= 181; ++second) {
    history.record(foundation::Date(second), onBattery(20.0), std::nullopt, std::nullopt);
  }
  const std::vector<PanelRow> rows = rowsOf(history.items(PowerState::battery(), kEnglish));
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].label, "Used Since Unplugged");
  // The unplug is seen at 1 s, after the adapter sample. The 180 one-second readings from 2 to 181
  // s at 20 W give 20 × 180 / 3600 = 1.0 Wh.
  EXPECT_EQ(rows[0].value, "1.0 Wh");
}

struct TextCase {
  const char* name;
  foundation::Locale locale;
  std::string expected;
};

TEST(PowerHistoryTexts, HoursAndMinutesInTheLocale) {
  const std::vector<TextCase> cases = {
      {"English", kEnglish, "2 hr, 5 min"},
      {"German", kGerman, "2 Std., 5 Min."},
      // Arabic-Indic digits, isolated right to left.
      {"Arabic", kArabic, "\u2067\u0662 \u0633 \u0648\u0665 \u062F\u2069"},
  };
  for (const TextCase& test : cases) {
    SCOPED_TRACE(test.name);
    // 2 h 5 min 20 s: the 20 seconds round down, leaving 5 min.
    EXPECT_EQ(
        timeLeftRow(TimeLeft{TimeLeft::Direction::toEmpty, 2 * 3600 + 5 * 60 + 20}, test.locale)
            .value,
        test.expected);
  }
  // Under an hour, the minutes alone; rounded to the nearest minute.
  EXPECT_EQ(timeLeftRow(TimeLeft{TimeLeft::Direction::toFull, 29.6 * 60}, kEnglish).value,
            "30 min");
}

TEST(PowerHistoryTexts, ChargeLimitAndEnergyInTheLocale) {
  EXPECT_EQ(chargeLimitText(80, foundation::Locale{"C"}), "Held at 80 % by the charge limit");
  // The value has one decimal and the locale's separator, with no grouping: 1234.5 stays 1234.5
  // Wh.
  EXPECT_EQ(wattHoursText(12.34, kGerman), "12,3 Wh");
  EXPECT_EQ(wattHoursText(1234.5, kEnglish), "1234.5 Wh");
  // The number in Arabic-Indic digits, isolated, whatever the catalog says around it.
  EXPECT_NE(chargeLimitText(80, kArabic).find("\u2067\u0668\u0660\u2069"), std::string::npos);
}

}  // namespace
}  // namespace corvane
