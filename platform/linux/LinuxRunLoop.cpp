/*
 * Runs a single-threaded loop over queued blocks, timers and termination signals. Construction
 * blocks SIGTERM, SIGINT and SIGHUP and routes them to a signalfd. run() drains the block queue,
 * finds the earliest valid timer date and waits in ppoll() on the signalfd and an optional watched
 * descriptor until that date. After a timeout or an interrupted wait, fireDueTimers() fires the
 * due timers in date order and drops the invalid ones.
 */
#include "platform/linux/LinuxRunLoop.h"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <utility>

namespace corvane::linuxpower {

namespace {

// A repeating timer with no interval would fire without end; it repeats every tenth of a
// millisecond instead, as on the desktop's loop.
constexpr foundation::TimeInterval kShortestRepeat = 0.0001;

sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

// Negative spans become zero, so an overdue timer makes the wait return at once; 1.25 s gives
// tv_sec 1, tv_nsec 250000000, and the min keeps a ceil that reaches 1e9 below one second.
timespec spanSpec(foundation::TimeInterval seconds) {
  const double clamped = std::max(seconds, 0.0);
  const double whole = std::floor(clamped);
  timespec spec{};
  spec.tv_sec = static_cast<time_t>(whole);
  // Rounded up, so that the wait never ends before the timer is due.
  spec.tv_nsec = std::min(999999999L, static_cast<long>(std::ceil((clamped - whole) * 1e9)));
  return spec;
}

}  // namespace

foundation::Date BootTimeClock::now() {
  timespec spec{};
  clock_gettime(CLOCK_BOOTTIME, &spec);
  return foundation::Date(static_cast<double>(spec.tv_sec) +
                          static_cast<double>(spec.tv_nsec) * 1e-9);
}

// A given block is called in preference to the target; the target is held weakly, so once it is
// destroyed a fire calls nothing.
class LinuxRunLoop::LoopTimer final : public foundation::Timer {
 public:
  LoopTimer(foundation::Date due, foundation::TimeInterval every, bool isRepeating,
            std::function<void()> callBlock, std::weak_ptr<foundation::TimerTarget> callTarget)
      : date(due),
        interval(every),
        repeats(isRepeating),
        block(std::move(callBlock)),
        target(std::move(callTarget)) {}

  [[nodiscard]] foundation::TimeInterval tolerance() const override { return storedTolerance; }
  void setTolerance(foundation::TimeInterval tolerance) override {
    storedTolerance = std::max(tolerance, 0.0);
  }
  [[nodiscard]] foundation::Date fireDate() const override { return date; }
  [[nodiscard]] bool isValid() const override { return isStillValid; }
  void invalidate() override {
    isStillValid = false;
    block = nullptr;
    target.reset();
  }

  // A one-shot timer is invalid from before its call.
  void fire() {
    if (repeats) {
      // Advanced from the previous due date, not from now: with an interval of 1 s, due at 10.0
      // and fired at 10.3, the next due date is 11.0, so a timer late by several intervals fires
      // on the following passes until it catches up.
      date = date.addingTimeInterval(std::max(interval, kShortestRepeat));
    } else {
      isStillValid = false;
    }
    if (block) {
      // A copy: the block may invalidate its own timer.
      const std::function<void()> call = block;
      call();
    } else if (const auto owner = target.lock()) {
      owner->timerFired(*this);
    }
    // Releases whatever the callback captured once the one-shot can no longer fire.
    if (!repeats) {
      block = nullptr;
      target.reset();
    }
  }

 private:
  foundation::Date date;
  foundation::TimeInterval interval;
  bool repeats;
  std::function<void()> block;
  std::weak_ptr<foundation::TimerTarget> target;
  foundation::TimeInterval storedTolerance = 0;
  bool isStillValid = true;
};

LinuxRunLoop::LinuxRunLoop(foundation::Clock& timerClock) : clock(timerClock) {
  const sigset_t signals = terminationSignals();
  pthread_sigmask(SIG_BLOCK, &signals, &previousMask);
  // On failure signalFd stays -1, which ppoll() ignores, so the signals remain blocked and only
  // the other reasons end run().
  signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

LinuxRunLoop::~LinuxRunLoop() {
  if (signalFd >= 0) {
    ::close(signalFd);
  }
  // Restored after the close; a termination signal still pending is then delivered with its usual
  // action.
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

std::shared_ptr<foundation::Timer> LinuxRunLoop::makeTimer(foundation::TimeInterval interval,
                                                           bool repeats,
                                                           std::function<void()> block) {
  // Due one interval from now on the loop's clock; it fires only after addTimer().
  return std::make_shared<LoopTimer>(clock.now().addingTimeInterval(interval), interval, repeats,
                                     std::move(block), std::weak_ptr<foundation::TimerTarget>{});
}

std::shared_ptr<foundation::Timer> LinuxRunLoop::makeTimer(
    foundation::TimeInterval interval, bool repeats,
    std::weak_ptr<foundation::TimerTarget> target) {
  return std::make_shared<LoopTimer>(clock.now().addingTimeInterval(interval), interval, repeats,
                                     nullptr, std::move(target));
}

void LinuxRunLoop::addTimer(std::shared_ptr<foundation::Timer> timer,
                            foundation::RunLoopMode /*mode*/) {
  // The cast lets through only timers made by this loop; foreign timers, invalid ones and a timer
  // added twice are ignored.
  auto own = std::dynamic_pointer_cast<LoopTimer>(std::move(timer));
  if (own && own->isValid() && std::find(timers.begin(), timers.end(), own) == timers.end()) {
    timers.push_back(std::move(own));
  }
}

void LinuxRunLoop::dispatchAsync(std::function<void()> block) {
  queue.push_back(std::move(block));
}

std::optional<foundation::Date> LinuxRunLoop::nextDate() const {
  std::optional<foundation::Date> earliest;
  for (const auto& timer : timers) {
    if (timer->isValid() && (!earliest || timer->fireDate() < *earliest)) {
      earliest = timer->fireDate();
    }
  }
  return earliest;
}

void LinuxRunLoop::fireDueTimers() {
  // Earliest first; a timer added while these fire waits for the next pass.
  std::vector<std::shared_ptr<LoopTimer>> due;
  const foundation::Date now = clock.now();
  for (const auto& timer : timers) {
    if (timer->isValid() && timer->fireDate() <= now) {
      due.push_back(timer);
    }
  }
  std::stable_sort(due.begin(), due.end(),
                   [](const auto& a, const auto& b) { return a->fireDate() < b->fireDate(); });
  for (const auto& timer : due) {
    // A stop leaves the remaining due timers listed with past dates, so they fire on the next
    // run()'s first pass.
    if (isStopRequested) {
      break;
    }
    if (timer->isValid()) {
      timer->fire();
    }
  }
  // Drops one-shots that just fired and timers invalidated by a callback.
  std::erase_if(timers, [](const auto& timer) { return !timer->isValid(); });
}

LinuxRunLoop::Ended LinuxRunLoop::run(std::optional<int> watchedOutput) {
  isStopRequested = false;
  while (true) {
    while (!queue.empty() && !isStopRequested) {
      std::vector<std::function<void()>> blocks;
      // The swap empties the queue before the blocks run, so a block may dispatch more; those run
      // in the next round.
      blocks.swap(queue);
      for (auto& block : blocks) {
        block();
      }
    }
    if (isStopRequested) {
      return Ended::stopped;
    }
    const std::optional<foundation::Date> wake = nextDate();
    if (!wake) {
      // Nothing is queued and no timer is pending, so only a signal or the output closing could
      // still wake the loop; neither is waited for.
      return Ended::idle;
    }
    pollfd watched[2] = {{.fd = signalFd, .events = POLLIN, .revents = 0},
                         // No events asked: only an error or a hang-up is reported.
                         {.fd = watchedOutput.value_or(-1), .events = 0, .revents = 0}};
    const timespec span = spanSpec(wake->timeIntervalSince(clock.now()));
    const int ready = ::ppoll(watched, 2, &span, nullptr);
    // EINTR falls through to firing due timers and waiting again; any other failure ends the loop
    // as idle.
    if (ready < 0 && errno != EINTR) {
      return Ended::idle;
    }
    if (ready > 0 && (watched[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      (void)!::read(signalFd, &info, sizeof info);
      return Ended::signalled;
    }
    // POLLNVAL: the descriptor was never open or has been closed; nothing can reach a reader.
    if (ready > 0 && (watched[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      return Ended::outputClosed;
    }
    // Reached on a timeout or an interrupted wait; timers not yet due wait for the next pass.
    fireDueTimers();
  }
}

}  // namespace corvane::linuxpower
