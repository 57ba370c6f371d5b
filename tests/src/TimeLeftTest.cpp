#include "src/TimeLeft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

constexpr double kHour = 3600.0;

EnergyReading onBattery(double watts, double storedWattHours) {
  return {.batteryWatts = watts,
          .storedWattHours = storedWattHours,
          .targetWattHours = 60.0,
          .isExternalPowerConnected = false};
}

EnergyReading onAdapter(double watts, double storedWattHours, double target = 60.0) {
  return {.batteryWatts = watts,
          .storedWattHours = storedWattHours,
          .targetWattHours = target,
          .isExternalPowerConnected = true};
}

// A discharge whose draw jumps between bursts and idle every few seconds, as a laptop's does while
// someone types and compiles: 6 W most of the time, 26 W for 3 s out of every 10. Its mean is
// 12 W; the energy falls by the power actually drawn.
struct BurstyDischarge {
  double seconds = 0;
  double storedWattHours = 48.0;

  EnergyReading next() {
    seconds += 1.0;
    const bool isBurst = static_cast<long>(seconds) % 10 < 3;
    const double watts = isBurst ? -26.0 : -6.0;
    storedWattHours += watts / kHour;
    return onBattery(watts, storedWattHours);
  }
};

TEST(TimeLeft, NothingBeforeTheAverageHasSettled) {
  TimeLeftEstimator estimator;
  for (int second = 0; second < 60; ++second) {
    estimator.add(second, onBattery(-10.0, 50.0));
    SCOPED_TRACE(second);
    EXPECT_FALSE(estimator.timeLeft());
  }
  estimator.add(60, onBattery(-10.0, 50.0));
  ASSERT_TRUE(estimator.timeLeft());
  EXPECT_EQ(estimator.timeLeft()->direction, TimeLeft::Direction::toEmpty);
  EXPECT_DOUBLE_EQ(estimator.timeLeft()->seconds, 5.0 * kHour);
}

// The time left from a bursty draw stays within minutes of the mean's, where the raw rate swings
// it between about 1.8 and 8 hours.
TEST(TimeLeft, BurstsDoNotMoveTheTimeByHours) {
  TimeLeftEstimator estimator;
  BurstyDischarge discharge;
  std::optional<double> shortest;
  std::optional<double> longest;
  for (int step = 0; step < 1800; ++step) {
    const EnergyReading reading = discharge.next();
    estimator.add(discharge.seconds, reading);
    if (discharge.seconds < 10 * 60) {
      continue;
    }
    const std::optional<TimeLeft> left = estimator.timeLeft();
    ASSERT_TRUE(left) << discharge.seconds;
    const double expected = *reading.storedWattHours / 12.0 * kHour;
    EXPECT_NEAR(left->seconds, expected, 0.05 * expected) << discharge.seconds;
    shortest = std::min(shortest.value_or(left->seconds), left->seconds);
    longest = std::max(longest.value_or(left->seconds), left->seconds);
  }
  ASSERT_TRUE(shortest && longest);
  EXPECT_LT(*longest - *shortest, 0.5 * kHour);
}

TEST(TimeLeft, FollowsARealChangeOfUseWithinAFewHalfLives) {
  TimeLeftEstimator estimator;
  double seconds = 0;
  for (; seconds <= 900; seconds += 1) {
    estimator.add(seconds, onBattery(-5.0, 40.0));
  }
  EXPECT_NEAR(estimator.timeLeft()->seconds, 8.0 * kHour, 1.0);
  // From light use to a sustained 20 W: a minute later the time has begun to fall, after four
  // half-lives it is within a tenth of the new rate's.
  for (; seconds <= 960; seconds += 1) {
    estimator.add(seconds, onBattery(-20.0, 40.0));
  }
  EXPECT_LT(estimator.timeLeft()->seconds, 7.0 * kHour);
  EXPECT_GT(estimator.timeLeft()->seconds, 2.0 * kHour);
  for (; seconds <= 900 + 4 * TimeLeftEstimator::kHalfLife; seconds += 1) {
    estimator.add(seconds, onBattery(-20.0, 40.0));
  }
  EXPECT_NEAR(estimator.timeLeft()->seconds, 2.0 * kHour, 0.1 * 2.0 * kHour);
}

TEST(TimeLeft, PlugChangeStartsAgainAndSettlesAgain) {
  TimeLeftEstimator estimator;
  double seconds = 0;
  for (; seconds <= 300; seconds += 1) {
    estimator.add(seconds, onBattery(-12.0, 30.0));
  }
  ASSERT_TRUE(estimator.timeLeft());

  // Plugged in: the discharge says nothing about the charge, and nothing shows until the charge
  // itself has settled.
  const double pluggedAt = seconds;
  for (; seconds < pluggedAt + TimeLeftEstimator::kSettleTime; seconds += 1) {
    estimator.add(seconds, onAdapter(30.0, 30.0));
    EXPECT_FALSE(estimator.timeLeft()) << seconds;
  }
  estimator.add(seconds, onAdapter(30.0, 30.0));
  ASSERT_TRUE(estimator.timeLeft());
  EXPECT_EQ(estimator.timeLeft()->direction, TimeLeft::Direction::toFull);
  // Exactly the charge's own rate: nothing of the discharge is left in the average.
  EXPECT_NEAR(estimator.timeLeft()->seconds, 1.0 * kHour, 1e-6);
  EXPECT_NEAR(*estimator.averageWatts(), 30.0, 1e-9);

  // Unplugged again.
  estimator.add(seconds + 1, onBattery(-10.0, 30.0));
  EXPECT_FALSE(estimator.timeLeft());
  EXPECT_FALSE(estimator.averageWatts());
}

struct GapCase {
  std::string name;
  double nextSeconds;
  bool isKept;
};

TEST(TimeLeft, AGapOrAClockGoingBackStartsAgain) {
  const std::vector<GapCase> cases = {
      {"a regular second", 121, true},
      {"a gap of a minute", 180, true},
      {"a suspend", 181, false},
      {"the same instant", 120, true},
      {"a clock that went back", 119, false},
  };
  for (const GapCase& test : cases) {
    SCOPED_TRACE(test.name);
    TimeLeftEstimator estimator;
    for (double seconds = 0; seconds <= 120; seconds += 1) {
      estimator.add(seconds, onBattery(-10.0, 20.0));
    }
    estimator.add(test.nextSeconds, onBattery(-10.0, 20.0));
    EXPECT_EQ(estimator.timeLeft().has_value(), test.isKept);
  }
}

struct RateCase {
  std::string name;
  EnergyReading reading;
  std::optional<TimeLeft> expected;
};

// Settled readings of one kind, and what they show.
TEST(TimeLeft, OnlyAMeaningfulRateGivesATime) {
  using Direction = TimeLeft::Direction;
  const std::vector<RateCase> cases = {
      {"discharging", onBattery(-12.0, 48.0), TimeLeft{Direction::toEmpty, 4.0 * kHour}},
      {"a tiny discharge", onBattery(-0.01, 59.5), std::nullopt},
      {"just below the smallest rate", onBattery(-0.49, 40.0), std::nullopt},
      {"the smallest rate", onBattery(-0.5, 40.0), TimeLeft{Direction::toEmpty, 80.0 * kHour}},
      {"a time longer than days", onBattery(-0.6, 90.0), std::nullopt},
      {"empty", onBattery(-8.0, 0.0), TimeLeft{Direction::toEmpty, 0.0}},
      {"charging", onAdapter(20.0, 30.0), TimeLeft{Direction::toFull, 1.5 * kHour}},
      {"a tiny charge", onAdapter(0.01, 59.9), std::nullopt},
      {"charging to a limit", onAdapter(12.0, 30.0, 48.0),
       TimeLeft{Direction::toFull, 1.5 * kHour}},
      {"held over the limit", onAdapter(2.0, 50.0, 48.0), std::nullopt},
      {"at the target", onAdapter(2.0, 48.0, 48.0), std::nullopt},
      {"beside an adapter that can't keep up", onAdapter(-15.0, 45.0),
       TimeLeft{Direction::toEmpty, 3.0 * kHour}},
      {"charge shown without external power", onBattery(5.0, 30.0), std::nullopt},
      {"no stored energy", EnergyReading{-10.0, std::nullopt, 50.0, false}, std::nullopt},
      {"no target while charging", EnergyReading{10.0, 10.0, std::nullopt, true}, std::nullopt},
      {"an energy that is not a number", onBattery(-10.0, NAN), std::nullopt},
      {"no power at all", EnergyReading{std::nullopt, 10.0, 50.0, true}, std::nullopt},
  };
  for (const RateCase& test : cases) {
    SCOPED_TRACE(test.name);
    TimeLeftEstimator estimator;
    for (double seconds = 0; seconds <= 600; seconds += 1) {
      estimator.add(seconds, test.reading);
    }
    const std::optional<TimeLeft> left = estimator.timeLeft();
    ASSERT_EQ(left.has_value(), test.expected.has_value());
    if (left) {
      EXPECT_EQ(left->direction, test.expected->direction);
      EXPECT_NEAR(left->seconds, test.expected->seconds, 1e-6);
    }
  }
}

// A reading without battery power keeps the average as it was and adds no time to it.
TEST(TimeLeft, AReadingWithoutPowerIsNotAveraged) {
  TimeLeftEstimator estimator;
  for (double seconds = 0; seconds < 30; seconds += 1) {
    estimator.add(seconds, onBattery(-10.0, 20.0));
  }
  EnergyReading withoutPower = onBattery(-10.0, 20.0);
  withoutPower.batteryWatts.reset();
  for (double seconds = 30; seconds < 60; seconds += 1) {
    estimator.add(seconds, withoutPower);
  }
  EXPECT_FALSE(estimator.averageWatts());
  for (double seconds = 60; seconds <= 91; seconds += 1) {
    estimator.add(seconds, onBattery(-10.0, 20.0));
  }
  EXPECT_DOUBLE_EQ(estimator.averageWatts().value_or(0), -10.0);
}

// Readings of the sample the program takes at most once a second and at least every few: an
// average over uneven intervals weighs each reading by the time it stands for.
TEST(TimeLeft, UnevenIntervalsAreWeighedByTheirLength) {
  TimeLeftEstimator estimator;
  double seconds = 0;
  estimator.add(seconds, onBattery(-10.0, 20.0));
  for (int round = 0; round < 40; ++round) {
    seconds += 0.1;
    estimator.add(seconds, onBattery(-30.0, 20.0));
    seconds += 2.9;
    estimator.add(seconds, onBattery(-10.0, 20.0));
  }
  // 0.1 s of 30 W in every 3 s: barely more than 10 W, nowhere near the 20 W of a plain mean.
  ASSERT_TRUE(estimator.averageWatts());
  EXPECT_NEAR(*estimator.averageWatts(), -10.0 - 20.0 * 0.1 / 3.0, 0.05);
}

}  // namespace
}  // namespace corvane
