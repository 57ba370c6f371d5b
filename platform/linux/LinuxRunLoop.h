#pragma once

// Time, timers and the main queue without a desktop, for a program that runs in a terminal, a
// bar or a service: one thread waits in ppoll() for the next timer, a termination signal or the
// end of its output. Main thread only.

#include <signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Foundation.h"

namespace corvane::linuxpower {

// Seconds since boot, time spent suspended included (CLOCK_BOOTTIME): a wall clock set back
// moves nothing.
class BootTimeClock final : public foundation::Clock {
 public:
  [[nodiscard]] foundation::Date now() override;
};

class LinuxRunLoop final : public foundation::RunLoop {
 public:
  enum class Ended : std::uint8_t {
    // stop() was called.
    stopped,
    // SIGTERM, SIGINT or SIGHUP arrived.
    signalled,
    // The file descriptor given to run() reports an error or a hang-up (the pipe's reader is
    // gone), or is not open at all.
    outputClosed,
    // Nothing is left to do: no timer pending and nothing queued.
    idle,
  };

  // Blocks SIGTERM, SIGINT and SIGHUP in the calling thread, so that they wait for run() rather
  // than end the process, and restores the previous mask when destroyed. `timerClock` gives the
  // dates timers are due at and must outlive the loop.
  explicit LinuxRunLoop(foundation::Clock& timerClock);
  ~LinuxRunLoop() override;
  LinuxRunLoop(const LinuxRunLoop&) = delete;
  LinuxRunLoop& operator=(const LinuxRunLoop&) = delete;

  [[nodiscard]] std::shared_ptr<foundation::Timer> makeTimer(foundation::TimeInterval interval,
                                                             bool repeats,
                                                             std::function<void()> block) override;
  [[nodiscard]] std::shared_ptr<foundation::Timer> makeTimer(
      foundation::TimeInterval interval, bool repeats,
      std::weak_ptr<foundation::TimerTarget> target) override;
  // Run-loop modes make no difference here: no menu ever tracks.
  void addTimer(std::shared_ptr<foundation::Timer> timer, foundation::RunLoopMode mode) override;
  void dispatchAsync(std::function<void()> block) override;

  // Fires timers when they fall due and runs the queued blocks, until one of the reasons above.
  // A signal that arrived before the call ends it at once. `watchedOutput`: a file descriptor
  // (standard output) whose closing by the other side ends the loop; none when empty.
  Ended run(std::optional<int> watchedOutput = std::nullopt);
  // Ends run() once the callback in progress returns.
  void stop() { isStopRequested = true; }

 private:
  class LoopTimer;

  void fireDueTimers();
  [[nodiscard]] std::optional<foundation::Date> nextDate() const;

  foundation::Clock& clock;
  int signalFd = -1;
  std::vector<std::shared_ptr<LoopTimer>> timers;
  std::vector<std::function<void()>> queue;
  bool isStopRequested = false;
  // The mask before the constructor blocked the termination signals.
  sigset_t previousMask{};
};

}  // namespace corvane::linuxpower
