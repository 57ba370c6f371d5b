/*
 * Keeps an exponentially weighted average of battery power over time-stamped readings and turns it
 * into a time to empty or to the charge target. add either restarts the weighted sums or folds the
 * reading into them, and always keeps the last reading's energies and plug state. averageWatts
 * divides the sums once enough time is covered. timeLeft picks the direction by the sign of the
 * average and divides the energy left, or still missing, by it.
 */
#include "src/TimeLeft.h"

#include <cmath>

namespace corvane {

namespace {

constexpr double kSecondsPerHour = 3600.0;

bool isFinite(const std::optional<double>& value) {
  return value && std::isfinite(*value);
}

}  // namespace

void TimeLeftEstimator::add(double seconds, const EnergyReading& reading) {
  if (!std::isfinite(seconds)) {
    return;
  }
  // A first reading, a plug change, a step back in time or a gap over 60 s each restart the
  // average. For example, with the last reading at 100, a next reading at 161 restarts and one at
  // 160 does not.
  const bool isRestart = !lastSeconds || reading.isExternalPowerConnected != isExternal ||
                         seconds < *lastSeconds || seconds - *lastSeconds > kLongestGap;
  if (isRestart) {
    // After a reset this reading opens the new run, but its power is not averaged, since it has no
    // interval before it.
    reset();
  } else if (isFinite(reading.batteryWatts)) {
    // The reading stands for the interval that ends with it; older intervals fade by half every
    // half-life.
    const double interval = seconds - *lastSeconds;
    // With a 180 s half-life, a 1 s interval keeps 2^(-1/180), about 0.99616, of the old weight
    // and gives the new reading about 0.00384.
    const double kept = std::exp2(-interval / kHalfLife);
    weightedWatts = weightedWatts * kept + *reading.batteryWatts * (1.0 - kept);
    // The total weight decays the same way, so after the first interval the ratio equals that
    // reading exactly; one reading of -12 W gives -12 W.
    totalWeight = totalWeight * kept + (1.0 - kept);
    // Only averaged intervals count. A reading without battery power still moves lastSeconds, so
    // its interval is never covered.
    coveredSeconds += interval;
  }
  lastSeconds = seconds;
  isExternal = reading.isExternalPowerConnected;
  storedWattHours = reading.storedWattHours;
  targetWattHours = reading.targetWattHours;
}

void TimeLeftEstimator::reset() {
  *this = TimeLeftEstimator{};
}

std::optional<double> TimeLeftEstimator::averageWatts() const {
  // Needs 60 s of averaged intervals, for example 60 one-second readings after a restart.
  if (coveredSeconds < kSettleTime || totalWeight <= 0) {
    return std::nullopt;
  }
  return weightedWatts / totalWeight;
}

std::optional<TimeLeft> TimeLeftEstimator::timeLeft() const {
  const std::optional<double> watts = averageWatts();
  if (!watts || std::abs(*watts) < kSmallestWatts || !isFinite(storedWattHours) ||
      *storedWattHours < 0) {
    return std::nullopt;
  }
  TimeLeft result;
  if (*watts < 0) {
    // Discharging: 36 Wh at -12 W gives 36 / 12 × 3600 = 10800 s.
    result = {TimeLeft::Direction::toEmpty, *storedWattHours / -*watts * kSecondsPerHour};
  } else {
    // A positive average counts as charging only on external power with a known target.
    if (!isExternal || !isFinite(targetWattHours)) {
      return std::nullopt;
    }
    const double missing = *targetWattHours - *storedWattHours;
    // At or over the target, charging is about to stop, whatever the power says now.
    if (missing <= 0) {
      return std::nullopt;
    }
    result = {TimeLeft::Direction::toFull, missing / *watts * kSecondsPerHour};
  }
  // Anything over 360000 s (100 h) is given as no estimate.
  if (result.seconds > kLongestTime) {
    return std::nullopt;
  }
  return result;
}

}  // namespace corvane
