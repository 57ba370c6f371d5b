/*
 * Runs timers and a main queue on a virtual clock counted in seconds since boot. makeTimer fixes
 * each timer's due time when the timer is made. addTimer records every call in `added`, but
 * schedules a valid timer only once, giving it a sequence number that breaks ties. advanceTo
 * drains the queue, then repeatedly fires the earliest due timer and drains again, stopping at the
 * first timer due after the target.
 */
#include "tests/support/VirtualRunLoop.h"

#include <algorithm>

namespace corvane::testing {

class VirtualRunLoop::VirtualTimer final : public foundation::Timer {
 public:
  VirtualTimer(double firstFire, double repeatInterval, bool isRepeating,
               std::function<void()> callback)
      : fireAt(firstFire),
        interval(repeatInterval),
        repeats(isRepeating),
        block(std::move(callback)) {}

  foundation::TimeInterval tolerance() const override { return timerTolerance; }
  void setTolerance(foundation::TimeInterval tolerance) override { timerTolerance = tolerance; }
  foundation::Date fireDate() const override { return foundation::Date(fireAt); }
  bool isValid() const override { return isTimerValid; }
  void invalidate() override {
    isTimerValid = false;
    block = nullptr;
    target.reset();
  }

  double fireAt;
  double interval;
  bool repeats;
  std::function<void()> block;
  std::weak_ptr<foundation::TimerTarget> target;
  foundation::TimeInterval timerTolerance = 0;
  bool isTimerValid = true;
  // Set by addTimer on first scheduling; among timers with equal fireAt, the lower number fires
  // first.
  std::uint64_t sequence = 0;
};

std::shared_ptr<foundation::Timer> VirtualRunLoop::makeTimer(foundation::TimeInterval interval,
                                                             bool repeats,
                                                             std::function<void()> block) {
  // A negative interval makes the timer due now, but the interval is kept as given, so `added`
  // records it unchanged.
  return std::make_shared<VirtualTimer>(current + std::max(interval, 0.0), interval, repeats,
                                        std::move(block));
}

std::shared_ptr<foundation::Timer> VirtualRunLoop::makeTimer(
    foundation::TimeInterval interval, bool repeats,
    std::weak_ptr<foundation::TimerTarget> target) {
  auto timer =
      std::make_shared<VirtualTimer>(current + std::max(interval, 0.0), interval, repeats, nullptr);
  timer->target = std::move(target);
  return timer;
}

void VirtualRunLoop::addTimer(std::shared_ptr<foundation::Timer> timer,
                              foundation::RunLoopMode mode) {
  // The cast holds only for timers made by this loop's makeTimer.
  auto virtualTimer = std::static_pointer_cast<VirtualTimer>(timer);
  added.push_back({virtualTimer->interval, mode, timer});
  // An invalid or already scheduled timer is still recorded in `added` but is not scheduled again.
  if (!virtualTimer->isTimerValid ||
      std::find(scheduled.begin(), scheduled.end(), virtualTimer) != scheduled.end()) {
    return;
  }
  virtualTimer->sequence = nextSequence++;
  scheduled.push_back(std::move(virtualTimer));
}

void VirtualRunLoop::dispatchAsync(std::function<void()> block) {
  mainQueue.push_back(std::move(block));
}

void VirtualRunLoop::drainMainQueue() {
  while (!mainQueue.empty()) {
    // Moved out before erasing so the block can queue more blocks; those run in this same drain.
    auto block = std::move(mainQueue.front());
    mainQueue.erase(mainQueue.begin());
    block();
  }
}

void VirtualRunLoop::advance(double seconds) {
  advanceTo(current + seconds);
}

void VirtualRunLoop::advanceTo(double secondsSinceBoot) {
  drainMainQueue();
  for (;;) {
    // Removes timers invalidated before the call or by an earlier callback, so none of them can be
    // picked.
    std::erase_if(scheduled, [](const auto& timer) { return !timer->isTimerValid; });
    const auto due =
        std::min_element(scheduled.begin(), scheduled.end(), [](const auto& a, const auto& b) {
          return a->fireAt != b->fireAt ? a->fireAt < b->fireAt : a->sequence < b->sequence;
        });
    // The end is inclusive: a timer due exactly at secondsSinceBoot fires.
    if (due == scheduled.end() || (*due)->fireAt > secondsSinceBoot) {
      break;
    }
    std::shared_ptr<VirtualTimer> timer = *due;
    // A timer made earlier but added after its due time fires at the current time, not in the
    // past.
    current = std::max(current, timer->fireAt);
    // Copied before a one-shot timer clears them, so its callback still runs after the timer is
    // marked invalid.
    std::function<void()> block = timer->block;
    std::shared_ptr<foundation::TimerTarget> target = timer->target.lock();
    // A repeating timer with interval ≤ 0 would stay due at the same instant forever, so it is
    // retired like a one-shot.
    if (timer->repeats && timer->interval > 0) {
      timer->fireAt += timer->interval;
    } else {
      timer->isTimerValid = false;
      timer->block = nullptr;
      timer->target.reset();
      scheduled.erase(due);
    }
    if (block) {
      block();
    }
    if (target) {
      target->timerFired(*timer);
    }
    drainMainQueue();
  }
  // A target earlier than now leaves the time where it is.
  current = std::max(current, secondsSinceBoot);
}

std::size_t VirtualRunLoop::pendingTimerCount() const {
  return static_cast<std::size_t>(std::count_if(
      scheduled.begin(), scheduled.end(), [](const auto& timer) { return timer->isTimerValid; }));
}

std::optional<double> VirtualRunLoop::nextFireTime() const {
  std::optional<double> earliest;
  for (const auto& timer : scheduled) {
    if (timer->isTimerValid && (!earliest || timer->fireAt < *earliest)) {
      earliest = timer->fireAt;
    }
  }
  return earliest;
}

}  // namespace corvane::testing
