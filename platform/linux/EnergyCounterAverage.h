#pragma once

// The platform's draw averaged from successive readings of the psys energy
// counter (µJ, wrapping at its range). Pure: the caller reads the counter and
// the clock.

#include <chrono>
#include <cstdint>
#include <optional>

namespace corvane::linuxpower {

// The counter is averaged only over intervals in this range: a shorter one is mostly the counter's
// own update step, a longer one no longer says what the machine draws now.
inline constexpr std::chrono::steady_clock::duration kMinEnergyInterval =
    std::chrono::milliseconds(100);
inline constexpr std::chrono::steady_clock::duration kMaxEnergyInterval = std::chrono::seconds(5);

class EnergyCounterAverage {
 public:
  // `counterRange`: the counter's max_energy_range_uj; empty when unknown, and then a wrap can't be
  // told from a counter that went back.
  explicit EnergyCounterAverage(std::optional<std::int64_t> counterRange) : range(counterRange) {}

  // The watts since the reading this one is averaged against, given the counter at `at` (empty:
  // unreadable). Empty on the first reading, after an unreadable or out-of-range one, when the
  // interval is out of range, and when the result is more than a laptop draws.
  [[nodiscard]] std::optional<double> add(std::optional<std::int64_t> microjoules,
                                          std::chrono::steady_clock::time_point at);

 private:
  struct Count {
    std::int64_t microjoules = 0;
    std::chrono::steady_clock::time_point at;
  };

  std::optional<std::int64_t> range;
  std::optional<Count> last;
};

}  // namespace corvane::linuxpower
