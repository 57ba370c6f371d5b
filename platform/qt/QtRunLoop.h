#pragma once

// Time, timers and the main queue on Qt's event loop. Timers wake the loop through one timerfd on
// CLOCK_BOOTTIME watched by a socket notifier, so they fire in every event loop that runs on the
// main thread, nested ones included (a menu's or a dialog's), and a pending wake-up costs no
// allocation. Main thread only.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Foundation.h"

class QSocketNotifier;

namespace corvane::qt {

// Seconds since boot, time spent suspended included (CLOCK_BOOTTIME): a wall clock set back
// moves nothing.
class BootClock final : public foundation::Clock {
 public:
  [[nodiscard]] foundation::Date now() override;
};

class QtRunLoop;

class QtTimer final : public foundation::Timer {
 public:
  QtTimer() = default;
  ~QtTimer() override;
  QtTimer(const QtTimer&) = delete;
  QtTimer& operator=(const QtTimer&) = delete;

  [[nodiscard]] foundation::TimeInterval tolerance() const override { return storedTolerance; }
  void setTolerance(foundation::TimeInterval tolerance) override;
  [[nodiscard]] foundation::Date fireDate() const override { return date; }
  [[nodiscard]] bool isValid() const override { return isStillValid; }
  void invalidate() override;

 private:
  friend class QtRunLoop;

  // Makes this object a new timer, as a run loop reuses one nobody holds any more.
  void reset(foundation::Date fireDate, foundation::TimeInterval newInterval, bool isRepeating);
  // Calls the block or the target; a one-shot timer is invalid from before the call.
  void fire(foundation::Date now);

  foundation::Date date{0};
  foundation::TimeInterval interval = 0;
  bool repeats = false;
  std::function<void()> block;
  std::weak_ptr<foundation::TimerTarget> target;
  foundation::TimeInterval storedTolerance = 0;
  bool isStillValid = true;
  // Set while a run loop holds the timer; that loop clears it when it goes first.
  QtRunLoop* loop = nullptr;
};

class QtRunLoop final : public foundation::RunLoop {
 public:
  // `timerClock` gives the dates timers are due at; it must outlive the loop. A QCoreApplication
  // must exist first.
  explicit QtRunLoop(foundation::Clock& timerClock);
  ~QtRunLoop() override;
  QtRunLoop(const QtRunLoop&) = delete;
  QtRunLoop& operator=(const QtRunLoop&) = delete;

  [[nodiscard]] std::shared_ptr<foundation::Timer> makeTimer(foundation::TimeInterval interval,
                                                             bool repeats,
                                                             std::function<void()> block) override;
  // Reuses a timer object that nobody holds any more, so a chain of one-shot timers allocates
  // nothing once the first few exist.
  [[nodiscard]] std::shared_ptr<foundation::Timer> makeTimer(
      foundation::TimeInterval interval, bool repeats,
      std::weak_ptr<foundation::TimerTarget> target) override;
  void addTimer(std::shared_ptr<foundation::Timer> timer, foundation::RunLoopMode mode) override;
  void dispatchAsync(std::function<void()> block) override;

  // While a menu tracks the pointer, timers added in the default mode wait; those added for the
  // common modes go on firing.
  void setTracking(bool isTracking);

  // What a wake-up does: fires every added timer that is due by the clock now, earliest first.
  // Tests advance a virtual clock and call this instead of waiting for the real one.
  void fireDueTimersForTesting() { fireDueTimers(); }
  // When the loop will wake next; empty when no timer can fire.
  [[nodiscard]] std::optional<foundation::Date> wakeDateForTesting() const { return armedWake; }

 private:
  friend class QtTimer;

  struct Entry {
    std::shared_ptr<QtTimer> timer;
    foundation::RunLoopMode mode;
    // Timers added during a pass wait for the next one, so that a block that adds a due timer
    // can't keep the loop from returning to its events.
    std::uint64_t addedInPass;
  };

  void fireDueTimers();
  void rearm();
  [[nodiscard]] bool mayFire(const Entry& entry) const;

  foundation::Clock& clock;
  QObject queue;
  int wakeFd = -1;
  std::unique_ptr<QSocketNotifier> wakeNotifier;
  [[nodiscard]] std::shared_ptr<QtTimer> freshTimer();

  std::vector<Entry> timers;
  // Every timer made for a target; one that only this list holds is free for reuse.
  std::vector<std::shared_ptr<QtTimer>> targetTimers;
  std::optional<foundation::Date> armedWake;
  std::uint64_t pass = 0;
  bool isTracking = false;
};

}  // namespace corvane::qt
