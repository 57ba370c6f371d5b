#pragma once

// A clock and main run loop on virtual time: time moves only when a test advances it, and then
// every timer that falls due fires in order of its due time (ties in the order added), at exactly
// that time, with the blocks queued on the main queue run after each callback. No test waits.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Foundation.h"

namespace corvane::testing {

class VirtualRunLoop final : public foundation::Clock, public foundation::RunLoop {
 public:
  // Virtual time starts at `start` seconds after boot.
  explicit VirtualRunLoop(double start = 1000.0) : current(start) {}

  foundation::Date now() override { return foundation::Date(current); }
  std::shared_ptr<foundation::Timer> makeTimer(foundation::TimeInterval interval, bool repeats,
                                               std::function<void()> block) override;
  std::shared_ptr<foundation::Timer> makeTimer(
      foundation::TimeInterval interval, bool repeats,
      std::weak_ptr<foundation::TimerTarget> target) override;
  void addTimer(std::shared_ptr<foundation::Timer> timer, foundation::RunLoopMode mode) override;
  void dispatchAsync(std::function<void()> block) override;

  // Moves time forward by `seconds`, firing every timer due on the way.
  void advance(double seconds);
  // Moves time to the instant `secondsSinceBoot`, firing every timer due on the way.
  void advanceTo(double secondsSinceBoot);
  // Runs the blocks queued on the main queue, and those they queue, without moving time.
  void drainMainQueue();

  // The timers added and not yet fired or invalidated.
  [[nodiscard]] std::size_t pendingTimerCount() const;
  // Due time of the earliest pending timer, in seconds since boot; empty when none.
  [[nodiscard]] std::optional<double> nextFireTime() const;

  // Every timer ever added, in order: interval, tolerance at the time it fired (or now), mode.
  struct AddedTimer {
    double interval;
    foundation::RunLoopMode mode;
    std::shared_ptr<foundation::Timer> timer;
  };
  std::vector<AddedTimer> added;

 private:
  class VirtualTimer;

  double current;
  std::uint64_t nextSequence = 0;
  std::vector<std::shared_ptr<VirtualTimer>> scheduled;
  std::vector<std::function<void()>> mainQueue;
};

}  // namespace corvane::testing
