#include "platform/linux/EnergyCounterAverage.h"

#include "platform/linux/PhysicalLimits.h"

namespace corvane::linuxpower {

std::optional<double> EnergyCounterAverage::add(std::optional<std::int64_t> microjoules,
                                                std::chrono::steady_clock::time_point at) {
  if (!microjoules || *microjoules < 0 || (range && *microjoules > *range)) {
    last.reset();
    return std::nullopt;
  }
  const Count current{*microjoules, at};
  if (!last) {
    last = current;
    return std::nullopt;
  }
  const auto interval = at - last->at;
  if (interval < kMinEnergyInterval) {
    // Keep the older count, so that the next reading averages over a long enough interval.
    return std::nullopt;
  }
  const Count previous = *last;
  last = current;
  if (interval > kMaxEnergyInterval) {
    return std::nullopt;
  }
  double used = static_cast<double>(current.microjoules - previous.microjoules);
  if (used < 0) {
    // The counter wrapped past its range once (it wraps every few hours at most).
    if (!range) {
      return std::nullopt;
    }
    used += static_cast<double>(*range);
  }
  const double seconds = std::chrono::duration<double>(interval).count();
  const double watts = used / seconds / 1'000'000.0;
  if (watts > kMaxSystemWatts) {
    return std::nullopt;
  }
  return watts;
}

}  // namespace corvane::linuxpower
