#pragma once

// How long the battery lasts, or how long until it is full, from the energy it holds and its
// power smoothed over the last minutes. A raw reading jumps with every burst of load (a laptop's
// draw swings between 5 W and 25 W within seconds), and a time computed from it jumps by hours;
// an exponential average with a half-life of a few minutes follows real changes of use and rides
// out the bursts. Pure: driven by (time, reading) pairs, no clock and no platform, so that every
// program that takes readings can keep one.

#include <cstdint>
#include <optional>

namespace corvane {

// What the estimate needs of one reading. Watts and watt-hours; an absent value is one the
// machine did not give.
struct EnergyReading {
  // Positive into the battery, as in a PowerSample.
  std::optional<double> batteryWatts;
  // The energy the battery holds now.
  std::optional<double> storedWattHours;
  // What it holds when charging stops: the full energy, or less where a charge limit ends
  // charging earlier.
  std::optional<double> targetWattHours;
  bool isExternalPowerConnected = false;
};

struct TimeLeft {
  enum class Direction : std::uint8_t { toEmpty, toFull };

  Direction direction = Direction::toEmpty;
  // Never negative.
  double seconds = 0;

  friend bool operator==(const TimeLeft&, const TimeLeft&) = default;
};

class TimeLeftEstimator {
 public:
  // The weight of a reading halves every this many seconds.
  static constexpr double kHalfLife = 180.0;
  // Readings have to cover this long since the last restart before the average means anything:
  // right after a plug change or a resume the draw is still moving.
  static constexpr double kSettleTime = 60.0;
  // A gap between readings longer than this is a suspend or a stall: the draw before it says
  // nothing about the draw after it, so the average starts again.
  static constexpr double kLongestGap = 60.0;
  // Below this average the battery neither charges nor discharges noticeably, as the power state
  // has it, and a time computed from it would be days of noise.
  static constexpr double kSmallestWatts = 0.5;
  // A longer time is not an estimate anybody can use, only the sign of a rate near zero.
  static constexpr double kLongestTime = 100.0 * 3600.0;

  // Takes one reading at `seconds` on a clock that never goes back (any origin). A change of the
  // power source, a clock that went back, or a gap longer than kLongestGap restarts the average
  // from this reading. A reading without battery power is not averaged, and the average carries
  // on from the next one that has it.
  void add(double seconds, const EnergyReading& reading);

  // Forgets every reading.
  void reset();

  // The smoothed battery power in watts (positive into the battery) once the readings since the
  // last restart cover kSettleTime; empty before.
  [[nodiscard]] std::optional<double> averageWatts() const;

  // The time until the battery is empty while it discharges (on battery or beside an adapter that
  // can't keep up), or until it reaches its target while it charges on external power; from the
  // last reading's energy and averageWatts(). Empty while the average has not settled, is below
  // kSmallestWatts in size, or points nowhere (charging without external power); when the
  // energies are missing or not finite; and when the time would be longer than kLongestTime.
  [[nodiscard]] std::optional<TimeLeft> timeLeft() const;

 private:
  // Exponentially weighted sums: of power times weight, and of the weights. Their ratio is the
  // average, unbiased from the first interval on.
  double weightedWatts = 0;
  double totalWeight = 0;
  // The time the averaged readings cover since the last restart.
  double coveredSeconds = 0;
  std::optional<double> lastSeconds;
  bool isExternal = false;
  std::optional<double> storedWattHours;
  std::optional<double> targetWattHours;
};

}  // namespace corvane
