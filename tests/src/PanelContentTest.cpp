/*
 * Checks what PowerPanel::content and powerRows build from a sample and a state: the order of the
 * rows, their labels, formatted values and colours, the divider and the blank row. The
 * PanelContent fixture keeps one PowerModel and a PowerPanel reading it, and contentFor writes a
 * sample and then a state into that model before asking the panel for its content. Texts are
 * compared under the en_US.UTF-8 locale set in SetUp, and TearDown puts "C" back. The last test
 * wraps content in an ObservationTracker to show that a change to either the sample or the state
 * makes the panel evaluate again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <functional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "platform/Observation.h"
#include "src/PowerPanel.h"

namespace corvane {

// gtest picks these PrintTo overloads to show rows and dividers in failure messages; colours print
// as their integer values.
void PrintTo(const PanelRow& row, std::ostream* out) {
  *out << "{\"" << row.label << "\", \"" << row.value << "\", label colour "
       << static_cast<int>(row.labelColor) << ", value colour " << static_cast<int>(row.valueColor)
       << "}";
}

void PrintTo(PanelDivider, std::ostream* out) {
  *out << "divider";
}

namespace {

using observation::ObservationTracker;

// Builds a PanelItem holding a PanelRow; the default colours, secondary label and primary value,
// are those most expected rows use.
PanelItem row(std::string label, std::string value, PanelColor labelColor = PanelColor::secondary,
              PanelColor valueColor = PanelColor::primary) {
  return PanelRow{std::move(label), std::move(value), labelColor, valueColor};
}

const PanelItem kDivider = PanelDivider{};
// A label of one space and an empty value; it takes the last row's place when there is no adapter
// rating, so the count stays at six.
const PanelItem kBlankRow = row(" ", "");

// The texts are compared in American English.
class PanelContent : public testing::Test {
 protected:
  // A missing locale fails the test here rather than letting numbers be compared in another
  // format.
  void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "en_US.UTF-8"), nullptr); }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }

  // Sample first, then state; each setter is its own write to the model.
  std::vector<PanelItem> contentFor(const PowerSample& sample, PowerState state) {
    model.setSample(sample);
    model.setState(state);
    return panel.content();
  }

  PowerModel model;
  // Made from the model alone, so it never adds the sentence the application's panel adds for an
  // empty sample.
  PowerPanel panel{model};
};

// Every reading set, external power connected and a fixed 96 W, 20 V rating, so each on-adapter
// layout ends with the "96 W Power Adapter", "20 V" row.
PowerSample onAdapter(double system, double adapter, double battery, std::int64_t level) {
  PowerSample sample;
  sample.system = system;
  sample.adapter = adapter;
  sample.battery = battery;
  sample.batteryLevel = level;
  sample.isExternalPowerConnected = true;
  sample.adapterRating = AdapterRating{.watts = 96, .volts = 20.0};
  return sample;
}

// Adapter reading, rating and external power are left as a default PowerSample has them.
PowerSample onBattery(double system, double battery, std::int64_t level) {
  PowerSample sample;
  sample.system = system;
  sample.battery = battery;
  sample.batteryLevel = level;
  return sample;
}

struct LayoutCase {
  const char* name;
  PowerSample sample;
  PowerState state;
  std::vector<PanelItem> items;
};

// Values are rounded to one decimal: 12.34 shows "12.3 W" and 17.66 charging shows "+17.7 W" in
// green. A charged 0.2 and an on-hold -0.3 both show "0.0 W" with no sign. An absent reading shows
// an en dash before " W".
TEST_F(PanelContent, LaysOutEveryStateInItsOrderWithItsColours) {
  const LayoutCase cases[] = {
      {"noBattery shows the system draw alone, whatever the sample holds",
       onAdapter(12.34, 30, 17.66, 85),
       PowerState::noBattery(),
       {row("Mac", "12.3 W")}},
      {"charging",
       onAdapter(12.34, 30, 17.66, 85),
       PowerState::charging(false),
       {row("Power Adapter", "30.0 W"), row("Mac", "12.3 W"),
        row("Battery", "+17.7 W", PanelColor::secondary, PanelColor::green), kDivider,
        row("Charging", "85%"), row("96 W Power Adapter", "20 V")}},
      {"slow charging",
       onAdapter(7, 9.5, 2.5, 40),
       PowerState::charging(true),
       {row("Power Adapter", "9.5 W"), row("Mac", "7.0 W"),
        row("Battery", "+2.5 W", PanelColor::secondary, PanelColor::green), kDivider,
        row("Slow Charger", "40%"), row("96 W Power Adapter", "20 V")}},
      {"charged",
       onAdapter(6.2, 6.3, 0.2, 100),
       PowerState::charged(),
       {row("Power Adapter", "6.3 W"), row("Mac", "6.2 W"), row("Battery", "0.0 W"), kDivider,
        row("Fully Charged", "100%"), row("96 W Power Adapter", "20 V")}},
      {"onHold",
       onAdapter(6.2, 6.0, -0.3, 80),
       PowerState::onHold(),
       {row("Power Adapter", "6.0 W"), row("Mac", "6.2 W"), row("Battery", "0.0 W"), kDivider,
        row("Charging On Hold", "80%"), row("96 W Power Adapter", "20 V")}},
      {"battery",
       onBattery(7.26, -7.26, 64),
       PowerState::battery(),
       {row("Mac", "7.3 W"), row("Power Adapter", "\u2013 W"), row("Battery", "-7.3 W"), kDivider,
        row("Power Source: Battery", "64%"), kBlankRow}},
      {"assisted",
       onAdapter(80, 60, -20, 50),
       PowerState::assisted(),
       {row("Mac", "80.0 W"), row("Power Adapter", "60.0 W"),
        row("Battery", "-20.0 W", PanelColor::secondary, PanelColor::orange), kDivider,
        row("Power adapter can\u2019t keep up", "50%", PanelColor::orange),
        row("96 W Power Adapter", "20 V")}},
      {"battery with every reading absent",
       PowerSample{},
       PowerState::battery(),
       {row("Mac", "\u2013 W"), row("Power Adapter", "\u2013 W"), row("Battery", "\u2013 W"),
        kDivider, row("Power Source: Battery", ""), kBlankRow}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(contentFor(c.sample, c.state), c.items);
  }
}

// Only the application's panel explains an empty sample, after every other row; a panel made
// without that shows its own rows alone.
TEST_F(PanelContent, SaysWhyNothingIsShownOnlyWhenNothingWasRead) {
  const PanelItem sentence = row("No battery, adapter or energy counter can be read.", "");
  PowerModel explained;
  // The true fourth argument is what makes this panel explain an empty sample; the words argument
  // is "Computer".
  const PowerPanel application(explained, "Computer", nullptr, true);
  struct Case {
    const char* name;
    PowerSample sample;
    PowerState state;
    bool isExplained;
  };
  PowerSample levelOnly;
  levelOnly.batteryLevel = 40;
  PowerSample ratingOnly;
  ratingOnly.adapterRating = AdapterRating{65, 20.0};
  PowerSample systemOnly;
  systemOnly.system = 7.0;
  // Any one reading, even a level or a rating alone, is enough for the sentence to be left out.
  const Case cases[] = {
      {"nothing, no battery", {}, PowerState::noBattery(), true},
      {"nothing, on battery", {}, PowerState::battery(), true},
      {"a level", levelOnly, PowerState::battery(), false},
      {"a rating", ratingOnly, PowerState::charged(), false},
      {"the computer's draw", systemOnly, PowerState::noBattery(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    explained.setSample(c.sample);
    explained.setState(c.state);
    const std::vector<PanelItem> items = application.content();
    const std::vector<PanelItem> plain = contentFor(c.sample, c.state);
    ASSERT_FALSE(items.empty());
    if (c.isExplained) {
      // The sentence is one extra item, placed after every row the plain panel shows.
      ASSERT_EQ(items.size(), plain.size() + 1);
      EXPECT_EQ(items.back(), sentence);
    } else {
      EXPECT_EQ(items.size(), plain.size());
    }
    // The plain panel never shows the sentence, whatever the sample.
    EXPECT_EQ(std::count(plain.begin(), plain.end(), sentence), 0);
  }
}

TEST_F(PanelContent, ShowsTheAbsentSystemReadingBeforeTheFirstWrite) {
  EXPECT_EQ(panel.content(), std::vector<PanelItem>{row("Mac", "\u2013 W")});
}

// -0.2 W rounds to "0.0 W", yet the value colour still follows the state: green while charging,
// orange when assisted, primary on battery.
TEST_F(PanelContent, ColoursANearZeroBatteryReadingByStateOnly) {
  const struct {
    PowerState state;
    PanelColor valueColor;
  } cases[] = {
      {PowerState::battery(), PanelColor::primary},
      {PowerState::charging(false), PanelColor::green},
      {PowerState::charging(true), PanelColor::green},
      {PowerState::assisted(), PanelColor::orange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state.kind()));
    // powerRows gives only the three power rows, without divider or status lines; the Battery row
    // is the third.
    const std::vector<PanelRow> rows = powerRows(onBattery(5, -0.2, 50), c.state);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2],
              std::get<PanelRow>(row("Battery", "0.0 W", PanelColor::secondary, c.valueColor)));
  }
}

TEST_F(PanelContent, KeepsItsRowCountWithAndWithoutAnAdapterRating) {
  for (const PowerState state :
       {PowerState::charging(false), PowerState::charging(true), PowerState::charged(),
        PowerState::onHold(), PowerState::battery(), PowerState::assisted()}) {
    SCOPED_TRACE(static_cast<int>(state.kind()));
    PowerSample rated = onAdapter(10, 12, 2, 70);
    PowerSample unrated = rated;
    // Only the rating differs between the two samples.
    unrated.adapterRating.reset();

    const std::vector<PanelItem> withRating = contentFor(rated, state);
    const std::vector<PanelItem> withoutRating = contentFor(unrated, state);

    ASSERT_EQ(withRating.size(), 6u);
    ASSERT_EQ(withoutRating.size(), withRating.size());
    EXPECT_EQ(withRating.back(), row("96 W Power Adapter", "20 V"));
    EXPECT_EQ(withoutRating.back(), kBlankRow);
    // Every row but the last matches, so the rating changes the last row alone.
    EXPECT_TRUE(std::equal(withRating.begin(), withRating.end() - 1, withoutRating.begin()));
  }
}

// The voltage shows as few digits as it needs: 20.0 shows "20", 15.5 shows "15.5", and 28.04 shows
// "28".
TEST_F(PanelContent, ShowsTheRatedVoltageAsReported) {
  const struct {
    AdapterRating rating;
    PanelItem item;
  } cases[] = {
      {{.watts = 96, .volts = 20.0}, row("96 W Power Adapter", "20 V")},
      {{.watts = 30, .volts = 15.5}, row("30 W Power Adapter", "15.5 V")},
      {{.watts = 1, .volts = 0}, row("1 W Power Adapter", "0 V")},
      {{.watts = 140, .volts = 28.04}, row("140 W Power Adapter", "28 V")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rating.watts);
    PowerSample sample = onAdapter(10, 12, 2, 70);
    sample.adapterRating = c.rating;
    EXPECT_EQ(contentFor(sample, PowerState::charging(false)).back(), c.item);
  }
}

// One sample under two states: on external power the adapter comes first, on battery the Mac does,
// and the Battery row is the same in both.
TEST_F(PanelContent, SwapsAdapterAndMacWhenTheStateLeavesExternalPower) {
  const PowerSample sample = onAdapter(10, 12, 2, 70);
  const std::vector<PanelItem> charged = contentFor(sample, PowerState::charged());
  const std::vector<PanelItem> battery = contentFor(sample, PowerState::battery());

  EXPECT_EQ(charged[0], row("Power Adapter", "12.0 W"));
  EXPECT_EQ(charged[1], row("Mac", "10.0 W"));
  EXPECT_EQ(battery[0], row("Mac", "10.0 W"));
  EXPECT_EQ(battery[1], row("Power Adapter", "12.0 W"));
  EXPECT_EQ(battery[2], charged[2]);
}

TEST_F(PanelContent, EvaluationDependsOnBothSampleAndState) {
  ObservationTracker tracker;
  std::vector<std::vector<PanelItem>> evaluations;
  std::function<void()> evaluate = [&] {
    // track runs content and calls evaluate again once something it read changes; evaluate passes
    // itself so each evaluation watches again.
    evaluations.push_back(tracker.track([&] { return panel.content(); }, evaluate));
  };
  evaluate();

  PowerSample sample;
  sample.system = 4.2;
  model.setSample(sample);
  model.setState(PowerState::noBattery());
  // Three evaluations in all: the first, one after the sample write and one after the state
  // becomes battery; the noBattery write adds none, since the second evaluation already shows the
  // noBattery layout.
  model.setState(PowerState::battery());

  ASSERT_EQ(evaluations.size(), 3u);
  EXPECT_EQ(evaluations[1], std::vector<PanelItem>{row("Mac", "4.2 W")});
  EXPECT_EQ(evaluations[2].size(), 6u);
}

}  // namespace
}  // namespace corvane
