// The energy counter's average on values: the interval it averages over, the
// wrap at its range, and the readings it refuses.

#include "platform/linux/EnergyCounterAverage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::linuxpower {
namespace {

using namespace std::chrono_literals;

// Readings from 0 up to kRange are accepted and kRange + 1 is refused. Across the wrap,
// 262130828850 to 0 gives kRange - 262130828850 = 12500000 µJ, which is 12.5 J.
constexpr std::int64_t kRange = 262143328850;

// after is the time since the previous step, an absent microjoules stands for an unreadable
// counter, and watts is the expected average.
struct Step {
  const char* name;
  std::chrono::milliseconds after;
  std::optional<std::int64_t> microjoules;
  std::optional<double> watts;
};

void run(EnergyCounterAverage& average, const std::vector<Step>& steps) {
  // The clock starts at the epoch and accumulates, so all steps share one timeline and one
  // average's state.
  std::chrono::steady_clock::time_point now{};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    now += step.after;
    EXPECT_EQ(average.add(step.microjoules, now), step.watts);
  }
}

// The 50 ms reading is refused but keeps the older count, so 950 ms later the average spans the
// full second: 12500000 - 0 µJ = 12.5 W. The reading 6 s late gives nothing but becomes the new
// base: 112500000 - 100000000 = 12.5 J in 1 s. Unreadable, out-of-range and negative readings
// instead drop the base, and the next reading starts over.
TEST(EnergyCounterAverage, AveragesBetweenReadingsAcrossTheWrap) {
  EnergyCounterAverage average(kRange);
  run(average, {
                   {"first reading: nothing to average over", 0ms, 262118328850, std::nullopt},
                   {"12.5 J in a second", 1000ms, 262130828850, 12.5},
                   {"across the wrap", 1000ms, 0, 12.5},
                   {"too soon: the counter's own step", 50ms, 600000, std::nullopt},
                   {"averaged over the interval since the older count", 950ms, 12500000, 12.5},
                   {"too long ago to say what is drawn now", 6000ms, 100000000, std::nullopt},
                   {"averaged from the reading that was too late", 1000ms, 112500000, 12.5},
                   {"unreadable", 1000ms, std::nullopt, std::nullopt},
                   {"after an unreadable one: starts over", 1000ms, 200000000, std::nullopt},
                   {"beyond the range", 1000ms, kRange + 1, std::nullopt},
                   {"after that: starts over", 1000ms, 0, std::nullopt},
                   {"and averages again", 1000ms, 25000000, 25.0},
                   {"negative", 1000ms, -1, std::nullopt},
                   {"after that: starts over again", 1000ms, 0, std::nullopt},
               });
}

// Both bounds are inclusive: 100 ms and 5000 ms are averaged, while 99 ms and 5001 ms are not.
TEST(EnergyCounterAverage, IntervalsFromATenthOfASecondToFiveSecondsAreAveraged) {
  struct Case {
    std::chrono::milliseconds interval;
    std::optional<double> watts;
  };
  const Case cases[] = {
      {99ms, std::nullopt},
      {100ms, 10.0},
      {5000ms, 10.0},
      {5001ms, std::nullopt},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.interval.count());
    EnergyCounterAverage average(kRange);
    // 10 W is 10000 µJ per millisecond, so every averaged case yields exactly 10 W.
    const auto microjoules = std::int64_t{10} * 1000 * testCase.interval.count();
    run(average, {{"start", 0ms, 0, std::nullopt},
                  {"after the interval", testCase.interval, microjoules, testCase.watts}});
  }
}

// Without a range, a count going back can't be unwrapped. That reading is refused yet becomes the
// base: 11000000 - 1000000 µJ in 1 s = 10 W.
TEST(EnergyCounterAverage, ACounterGoingBackWithoutAKnownRangeIsNoReading) {
  EnergyCounterAverage average(std::nullopt);
  run(average, {
                   {"start", 0ms, 50000000, std::nullopt},
                   {"forwards: averaged", 1000ms, 60000000, 10.0},
                   {"back: no range to wrap at", 1000ms, 1000000, std::nullopt},
                   {"forwards again from there", 1000ms, 11000000, 10.0},
               });
}

// 800 W is accepted and 801 W refused. The refused count still becomes the base, so 1611000000 -
// 1601000000 µJ in 1 s averages to 10 W.
TEST(EnergyCounterAverage, MoreThanALaptopCanDrawIsACounterThatJumped) {
  EnergyCounterAverage average(kRange);
  run(average, {
                   {"start", 0ms, 0, std::nullopt},
                   {"800 W: adapters and battery at their most", 1000ms, 800000000, 800.0},
                   {"801 W", 1000ms, 1601000000, std::nullopt},
                   {"from the jump on: averaged again", 1000ms, 1611000000, 10.0},
               });
}

}  // namespace
}  // namespace corvane::linuxpower
