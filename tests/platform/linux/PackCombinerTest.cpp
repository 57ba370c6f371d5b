// Battery packs combined into one battery, on values: which counters are
// summed, how levels, statuses and flows of packs that disagree come out.

#include "platform/linux/PackCombiner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::linuxpower {
namespace {

// Sets only energy, charge and level; every other field of the reading keeps its default.
PackReading amounts(std::optional<PackAmount> energy, std::optional<PackAmount> charge,
                    std::optional<std::int64_t> level = std::nullopt) {
  PackReading reading;
  reading.energy = energy;
  reading.charge = charge;
  reading.level = level;
  return reading;
}

TEST(PackCombinerLevel, SumsTheCountersEveryPackTellsElseAveragesTheLevels) {
  struct Case {
    const char* name;
    std::vector<PackReading> packs;
    std::optional<std::int64_t> level;
  };
  // Worked levels: 30/60 = 50; (0+80)/(20+80) = 80; with energy on both packs, 60/120 = 50
  // although charge gives 2/20 = 10; without energy on one pack, charge (1+3)/(4+4) = 50; mixed
  // units take the mean of levels, (98+40)/2 = 69; (99+40)/2 = 69.5 rounds to 70.
  const Case cases[] = {
      {"no pack", {}, std::nullopt},
      {"one pack in energy", {amounts(PackAmount{30, 60}, std::nullopt)}, 50},
      // The mean of the two percentages would be 50.
      {"an empty small pack beside a full large one: summed, not averaged",
       {amounts(PackAmount{0, 20}, std::nullopt), amounts(PackAmount{80, 80}, std::nullopt)},
       80},
      // 57.6 / 96 Wh.
      {"a full 24 Wh pack and a 72 Wh one at 46.7 %",
       {amounts(PackAmount{24, 24}, std::nullopt), amounts(PackAmount{33.6, 72}, std::nullopt)},
       60},
      {"energy where every pack tells it, even when charge would say otherwise",
       {amounts(PackAmount{30, 60}, PackAmount{1, 10}),
        amounts(PackAmount{30, 60}, PackAmount{1, 10})},
       50},
      {"one pack without energy: both in charge",
       {amounts(PackAmount{30, 60}, PackAmount{1, 4}), amounts(std::nullopt, PackAmount{3, 4})},
       50},
      {"one in energy, one in charge: the mean of their levels",
       {amounts(PackAmount{98, 100}, std::nullopt, 98),
        amounts(std::nullopt, PackAmount{40, 100}, 40)},
       69},
      {"the mean of levels rounds half away from zero",
       {amounts(std::nullopt, std::nullopt, 99), amounts(std::nullopt, std::nullopt, 40)},
       70},
      {"a pack without any level leaves the others'",
       {amounts(std::nullopt, std::nullopt, 90), amounts(std::nullopt, std::nullopt)},
       90},
      {"no pack with a level", {amounts(std::nullopt, std::nullopt)}, std::nullopt},
      {"summed a little over full: full",
       {amounts(PackAmount{52, 50}, std::nullopt), amounts(PackAmount{52, 50}, std::nullopt)},
       100},
      {"summed far over full: no level, even with levels of their own",
       {amounts(PackAmount{60, 50}, std::nullopt, 100),
        amounts(PackAmount{60, 50}, std::nullopt, 100)},
       std::nullopt},
      {"no full capacity at all", {amounts(PackAmount{0, 0}, std::nullopt)}, std::nullopt},
  };
  // Over-full sums follow the same rule as percentages: 104/100 becomes 100, while 120/100 gives
  // no level even though each pack has its own level; a total full capacity of 0 also gives none.
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(combinedLevel(testCase.packs), testCase.level);
  }
}

// Expected precedence: any charging pack wins over everything, unreadable included; otherwise an
// unreadable pack makes the result unreadable, and discharging beats not charging and full.
TEST(PackCombinerStatus, ChargingWhenAnyChargesFullWhenAllAreWhateverTheOrder) {
  constexpr auto charging = BatteryStatus::charging;
  constexpr auto discharging = BatteryStatus::discharging;
  constexpr auto notCharging = BatteryStatus::notCharging;
  constexpr auto full = BatteryStatus::full;
  constexpr auto unknown = BatteryStatus::unknown;
  struct Case {
    const char* name;
    std::vector<std::optional<BatteryStatus>> statuses;
    std::optional<BatteryStatus> expected;
  };
  // Full comes out only when every pack is full; a full pack beside unknown gives unknown.
  const Case cases[] = {
      {"no pack", {}, std::nullopt},
      {"one pack charging", {charging}, charging},
      {"one pack unknown", {unknown}, unknown},
      {"both full", {full, full}, full},
      {"full and discharging", {full, discharging}, discharging},
      {"full and not charging", {full, notCharging}, notCharging},
      {"not charging and discharging", {notCharging, discharging}, discharging},
      {"discharging and charging", {discharging, charging}, charging},
      {"charging and discharging", {charging, discharging}, charging},
      {"full and unknown", {full, unknown}, unknown},
      {"unreadable and full", {std::nullopt, full}, std::nullopt},
      {"full and unreadable", {full, std::nullopt}, std::nullopt},
      // A pack charges only from outside power, whatever the other one says.
      {"charging and unreadable", {charging, std::nullopt}, charging},
      {"unreadable and charging", {std::nullopt, charging}, charging},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    std::vector<PackReading> packs;
    for (const auto& status : testCase.statuses) {
      // emplace_back returns the new element, so only its status is set and the rest stay default.
      packs.emplace_back().status = status;
    }
    EXPECT_EQ(combinedStatus(packs), testCase.expected);
  }
}

TEST(PackCombinerFlow, TheSumOfSignedPowersAtTheMeanVoltage) {
  struct Flow {
    std::optional<std::int64_t> milliamperes;
    std::optional<double> microvolts;
  };
  struct Case {
    const char* name;
    std::vector<Flow> packs;
    std::optional<PackFlow> expected;
  };
  // Flow is the sum of current times voltage, reported at the mean voltage. Example: 1000 mA × 12
  // V = 12 W, −500 mA × 8 V = −4 W, sum 8 W; mean voltage (12+8)/2 = 10 V gives 800 mA, hence
  // PackFlow{10000, 800}.
  const Case cases[] = {
      {"no pack", {}, std::nullopt},
      {"one pack discharging", {{-800, 12.5e6}}, PackFlow{12500, -800}},
      {"one idle, one discharging at the same voltage",
       {{0, 12.5e6}, {-800, 12.5e6}},
       PackFlow{12500, -800}},
      // 12 W in, 4 W out: 8 W in at 10 V.
      {"one charging, one discharging, at different voltages",
       {{1000, 12e6}, {-500, 8e6}},
       PackFlow{10000, 800}},
      {"flows that cancel", {{500, 12e6}, {-500, 12e6}}, PackFlow{12000, 0}},
      {"an idle pack without voltage: the other's voltage",
       {{0, std::nullopt}, {-800, 12.5e6}},
       PackFlow{12500, -800}},
      {"a pack carrying current without voltage",
       {{-800, std::nullopt}, {0, 12.5e6}},
       std::nullopt},
      {"a pack whose current is unknown", {{std::nullopt, 12.5e6}, {-800, 12.5e6}}, std::nullopt},
      {"no voltage at all", {{0, std::nullopt}, {0, std::nullopt}}, std::nullopt},
  };
  // An idle pack without voltage adds no power and is left out of the mean; a pack carrying
  // current without voltage, or with unknown current, leaves no flow at all.
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    std::vector<PackReading> packs;
    for (const Flow& flow : testCase.packs) {
      // The reference is used before the next emplace_back, which could move the vector's storage.
      PackReading& reading = packs.emplace_back();
      reading.milliamperes = flow.milliamperes;
      reading.microvolts = flow.microvolts;
    }
    EXPECT_EQ(combinedFlow(packs), testCase.expected);
  }
}

TEST(PackCombinerLevel, APercentageIsALevelUpToATenthOverFull) {
  struct Case {
    std::optional<std::int64_t> percent;
    std::optional<std::int64_t> level;
  };
  // Negative percentages give no level; 0 to 100 pass unchanged, 101 to 110 become 100, and 111 or
  // more give none.
  const Case cases[] = {
      {std::nullopt, std::nullopt}, {-1, std::nullopt}, {0, 0}, {57, 57}, {100, 100}, {110, 100},
      {111, std::nullopt},
  };
  for (const Case& testCase : cases) {
    // value_or(-999) gives the empty case a label in the trace.
    SCOPED_TRACE(testCase.percent.value_or(-999));
    EXPECT_EQ(levelFromPercent(testCase.percent), testCase.level);
  }
}

}  // namespace
}  // namespace corvane::linuxpower
