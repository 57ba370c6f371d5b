#include "platform/qt/QtRunLoop.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

namespace corvane::qt {

namespace {

// A repeating timer with no interval would fire without end; as elsewhere, it repeats every
// tenth of a millisecond instead.
constexpr foundation::TimeInterval kShortestRepeat = 0.0001;

timespec relativeTimespec(foundation::TimeInterval seconds) {
  // A zero it_value disarms a timerfd: a wake-up that is already due waits one nanosecond.
  const double clamped = std::max(seconds, 1e-9);
  const double whole = std::floor(clamped);
  timespec delay{};
  delay.tv_sec = static_cast<time_t>(whole);
  delay.tv_nsec = std::max(1L, static_cast<long>((clamped - whole) * 1e9));
  return delay;
}

}  // namespace

foundation::Date BootClock::now() {
  timespec sinceBoot{};
  clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
  return foundation::Date(static_cast<double>(sinceBoot.tv_sec) +
                          static_cast<double>(sinceBoot.tv_nsec) * 1e-9);
}

QtTimer::~QtTimer() = default;

void QtTimer::reset(foundation::Date fireDate, foundation::TimeInterval newInterval,
                    bool isRepeating) {
  date = fireDate;
  interval = newInterval;
  repeats = isRepeating;
  storedTolerance = 0;
  isStillValid = true;
}

void QtTimer::fire(foundation::Date now) {
  if (repeats) {
    // Missed fire dates are skipped, not caught up.
    const double missed = std::floor(now.timeIntervalSince(date) / interval);
    date = date.addingTimeInterval((missed + 1) * interval);
  } else {
    isStillValid = false;
  }
  if (block) {
    if (repeats) {
      block();
    } else {
      // Released after the call, whatever the call does to this timer.
      const std::function<void()> once = std::move(block);
      block = nullptr;
      once();
    }
    return;
  }
  // Locked for the call only: the timer never keeps its target alive.
  const std::shared_ptr<foundation::TimerTarget> alive = target.lock();
  if (!repeats) {
    target.reset();
  }
  if (alive) {
    alive->timerFired(*this);
  }
}

void QtTimer::setTolerance(foundation::TimeInterval tolerance) {
  storedTolerance = std::max(tolerance, 0.0);
  if (loop != nullptr) {
    loop->rearm();
  }
}

void QtTimer::invalidate() {
  if (!isStillValid) {
    return;
  }
  isStillValid = false;
  // Moved out first: destroying the block may release the last owner of whatever invalidated us.
  const std::function<void()> released = std::move(block);
  block = nullptr;
  target.reset();
  if (loop != nullptr) {
    loop->rearm();
  }
}

QtRunLoop::QtRunLoop(foundation::Clock& timerClock)
    : clock(timerClock), wakeFd(timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {
  timers.reserve(8);
  if (wakeFd >= 0) {
    wakeNotifier = std::make_unique<QSocketNotifier>(wakeFd, QSocketNotifier::Read);
    QObject::connect(wakeNotifier.get(), &QSocketNotifier::activated, &queue, [this] {
      std::uint64_t expirations = 0;
      [[maybe_unused]] const ssize_t bytes = read(wakeFd, &expirations, sizeof expirations);
      armedWake.reset();
      fireDueTimers();
    });
  }
}

QtRunLoop::~QtRunLoop() {
  for (Entry& entry : timers) {
    entry.timer->loop = nullptr;
  }
  wakeNotifier.reset();
  if (wakeFd >= 0) {
    close(wakeFd);
  }
}

std::shared_ptr<QtTimer> QtRunLoop::freshTimer() {
  for (const std::shared_ptr<QtTimer>& spare : targetTimers) {
    if (spare.use_count() == 1) {
      return spare;
    }
  }
  return targetTimers.emplace_back(std::make_shared<QtTimer>());
}

std::shared_ptr<foundation::Timer> QtRunLoop::makeTimer(foundation::TimeInterval interval,
                                                        bool repeats, std::function<void()> block) {
  auto timer = std::make_shared<QtTimer>();
  timer->reset(clock.now().addingTimeInterval(std::max(interval, 0.0)),
               repeats ? std::max(interval, kShortestRepeat) : interval, repeats);
  timer->block = std::move(block);
  return timer;
}

std::shared_ptr<foundation::Timer> QtRunLoop::makeTimer(
    foundation::TimeInterval interval, bool repeats,
    std::weak_ptr<foundation::TimerTarget> target) {
  std::shared_ptr<QtTimer> timer = freshTimer();
  timer->reset(clock.now().addingTimeInterval(std::max(interval, 0.0)),
               repeats ? std::max(interval, kShortestRepeat) : interval, repeats);
  timer->target = std::move(target);
  return timer;
}

void QtRunLoop::addTimer(std::shared_ptr<foundation::Timer> timer, foundation::RunLoopMode mode) {
  auto ours = std::dynamic_pointer_cast<QtTimer>(std::move(timer));
  if (ours == nullptr || !ours->isStillValid || ours->loop != nullptr) {
    return;
  }
  ours->loop = this;
  timers.push_back(Entry{std::move(ours), mode, pass});
  rearm();
}

void QtRunLoop::dispatchAsync(std::function<void()> block) {
  QMetaObject::invokeMethod(&queue, std::move(block), Qt::QueuedConnection);
}

void QtRunLoop::setTracking(bool tracking) {
  if (isTracking == tracking) {
    return;
  }
  isTracking = tracking;
  rearm();
}

bool QtRunLoop::mayFire(const Entry& entry) const {
  return entry.timer->isStillValid &&
         (!isTracking || entry.mode == foundation::RunLoopMode::common);
}

void QtRunLoop::fireDueTimers() {
  const std::uint64_t thisPass = ++pass;
  const foundation::Date now = clock.now();
  // One timer at a time, each found afresh: a block may add, invalidate or release timers, or
  // run a nested event loop that comes back here.
  while (true) {
    auto due = timers.end();
    for (auto entry = timers.begin(); entry != timers.end(); ++entry) {
      if (entry->addedInPass < thisPass && mayFire(*entry) && entry->timer->date <= now &&
          (due == timers.end() || entry->timer->date < due->timer->date)) {
        due = entry;
      }
    }
    if (due == timers.end()) {
      break;
    }
    const std::shared_ptr<QtTimer> timer = due->timer;
    timer->fire(now);
  }
  rearm();
}

void QtRunLoop::rearm() {
  // Drop what can never fire again, keeping the storage.
  std::erase_if(timers, [](const Entry& entry) {
    if (entry.timer->isStillValid) {
      return false;
    }
    entry.timer->loop = nullptr;
    return true;
  });
  // The latest instant the earliest timer may fire at; every timer due by then fires in the
  // same wake-up, which is what a tolerance allows.
  std::optional<foundation::Date> wake;
  for (const Entry& entry : timers) {
    if (!mayFire(entry)) {
      continue;
    }
    const foundation::Date latest =
        entry.timer->date.addingTimeInterval(entry.timer->storedTolerance);
    if (!wake || latest < *wake) {
      wake = latest;
    }
  }
  if (wake == armedWake) {
    return;
  }
  armedWake = wake;
  if (wakeFd < 0) {
    return;
  }
  // All zero disarms the timer.
  itimerspec expiry{};
  if (wake) {
    expiry.it_value = relativeTimespec(wake->timeIntervalSince(clock.now()));
  }
  timerfd_settime(wakeFd, 0, &expiry, nullptr);
}

}  // namespace corvane::qt
