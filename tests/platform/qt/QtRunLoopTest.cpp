/*
 * Tests QtRunLoop's timers and async dispatch, and BootClock. Most tests run no Qt event loop:
 * advanceAndFire moves a VirtualClock on and calls fireDueTimersForTesting, and wakeDateForTesting
 * shows when the loop would next wake. The file replaces the global operator new and delete to
 * count allocations over a chosen stretch, which shows that a steady poll chain reuses its timer
 * instead of allocating a new one. One test runs real QEventLoops to check the order of async
 * blocks and that timers fire in nested loops; main creates the QCoreApplication this needs.
 */
#include "platform/qt/QtRunLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Counts the heap allocations made while `isCounting`, to show that a poll chain costs none.
namespace {
// Read by the replacement operator new; counting is switched on only around the measured polls.
bool isCounting = false;
long allocationCount = 0;
}  // namespace

// Replaces the allocator for the whole test binary. It counts only while isCounting is set, and
// asks malloc for at least one byte because a zero-size new must still return a unique pointer.
void* operator new(std::size_t size) {
  if (isCounting) {
    ++allocationCount;
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}

// The memory came from malloc, so it is released with free.
void operator delete(void* memory) noexcept {
  std::free(memory);
}

// The sized form frees the same way and ignores the size.
void operator delete(void* memory, std::size_t /*size*/) noexcept {
  std::free(memory);
}

namespace corvane::qt {
namespace {

using foundation::Date;
using foundation::RunLoopMode;

class VirtualClock final : public foundation::Clock {
 public:
  Date now() override { return current; }
  // Time stands still until advance is called, so fire dates can be compared exactly.
  void advance(double seconds) { current = current.addingTimeInterval(seconds); }

 private:
  Date current{1000};
};

class QtRunLoopTest : public testing::Test {
 protected:
  // Moves the virtual clock on and does what the wake-up at that instant would do.
  void advanceAndFire(double seconds) {
    clock.advance(seconds);
    // Fires whatever is due at the clock's current instant, as a real wake-up at that moment
    // would.
    loop.fireDueTimersForTesting();
  }

  VirtualClock clock;
  QtRunLoop loop{clock};
  std::vector<std::string> fired;
};

TEST_F(QtRunLoopTest, OneShotTimerFiresOnceWhenDueThenIsInvalid) {
  struct Case {
    double interval;
    double firstDueAfter;
  };
  // Zero and negative intervals are due at once: -3 gives firstDueAfter 0.
  for (const Case& c : {Case{0.05, 0.05}, Case{0, 0}, Case{-3, 0}, Case{0.9, 0.9}}) {
    SCOPED_TRACE(c.interval);
    fired.clear();
    const Date created = clock.now();
    auto timer = loop.makeTimer(c.interval, false, [this] { fired.push_back("tick"); });
    EXPECT_EQ(timer->fireDate(), created.addingTimeInterval(c.firstDueAfter));
    loop.addTimer(timer, RunLoopMode::common);
    EXPECT_EQ(loop.wakeDateForTesting(), timer->fireDate());

    if (c.firstDueAfter > 0) {
      // Ninety-nine percent of the way there the timer is not yet due.
      advanceAndFire(c.firstDueAfter * 0.99);
      EXPECT_TRUE(fired.empty());
      EXPECT_TRUE(timer->isValid());
    }
    // The remaining one percent plus a microsecond passes the fire date; with a zero interval this
    // is a single microsecond.
    advanceAndFire(c.firstDueAfter * 0.01 + 0.000001);
    EXPECT_EQ(fired.size(), 1U);
    EXPECT_FALSE(timer->isValid());
    // Once the one-shot timer has fired, there is nothing left to wake for.
    EXPECT_EQ(loop.wakeDateForTesting(), std::nullopt);
    advanceAndFire(10);
    EXPECT_EQ(fired.size(), 1U);
  }
}

TEST_F(QtRunLoopTest, TimerFiresOnlyOnceAdded) {
  auto timer = loop.makeTimer(0.5, false, [this] { fired.push_back("tick"); });
  // A timer that was made but never added does not fire, yet stays valid.
  advanceAndFire(1);
  EXPECT_TRUE(fired.empty());
  EXPECT_TRUE(timer->isValid());
  // Added late, it is overdue and fires at the next wake-up.
  loop.addTimer(timer, RunLoopMode::defaultMode);
  advanceAndFire(0);
  EXPECT_EQ(fired, std::vector<std::string>{"tick"});
}

TEST_F(QtRunLoopTest, LoopKeepsAnAddedTimerThatNobodyElseHolds) {
  // Nothing keeps the timer after this call except the loop itself.
  loop.addTimer(loop.makeTimer(0.05, false, [this] { fired.push_back("tick"); }),
                RunLoopMode::common);
  advanceAndFire(0.05);
  EXPECT_EQ(fired, std::vector<std::string>{"tick"});
}

TEST_F(QtRunLoopTest, RepeatingTimerKeepsItsCadenceAndSkipsMissedFireDates) {
  const Date created = clock.now();
  auto timer = loop.makeTimer(1, true, [this] { fired.push_back("tick"); });
  loop.addTimer(timer, RunLoopMode::common);
  // Created at t with an interval of 1, it fires once at t + 1.2, and the next date is t + 2, on
  // the grid counted from creation rather than from the late firing.
  advanceAndFire(1.2);
  EXPECT_EQ(fired.size(), 1U);
  EXPECT_EQ(timer->fireDate(), created.addingTimeInterval(2));
  // Three fire dates pass while the loop is busy elsewhere: one call, then the next on the grid.
  advanceAndFire(3.1);
  EXPECT_EQ(fired.size(), 2U);
  EXPECT_EQ(timer->fireDate(), created.addingTimeInterval(5));
  EXPECT_TRUE(timer->isValid());
  timer->invalidate();
  advanceAndFire(5);
  EXPECT_EQ(fired.size(), 2U);
}

TEST_F(QtRunLoopTest, ToleranceLetsTimersShareOneWakeUp) {
  auto lenient = loop.makeTimer(1.0, false, [this] { fired.push_back("lenient"); });
  lenient->setTolerance(0.5);
  auto strict = loop.makeTimer(1.3, false, [this] { fired.push_back("strict"); });
  loop.addTimer(lenient, RunLoopMode::common);
  // With tolerance the loop may wake as late as the fire date plus the tolerance: 1.0 + 0.5 = 1.5.
  EXPECT_EQ(loop.wakeDateForTesting(), clock.now().addingTimeInterval(1.5));
  loop.addTimer(strict, RunLoopMode::common);
  // The strict timer's instant is within the lenient one's allowance: one wake-up for both,
  // and each in the order it was due.
  EXPECT_EQ(loop.wakeDateForTesting(), strict->fireDate());
  advanceAndFire(1.3);
  EXPECT_EQ(fired, (std::vector<std::string>{"lenient", "strict"}));
  EXPECT_EQ(lenient->tolerance(), 0.5);
}

TEST_F(QtRunLoopTest, InvalidatedTimerNeverFiresAndReleasesItsBlock) {
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  auto timer = loop.makeTimer(0.1, false, [this, held = std::move(held)] { fired.push_back("x"); });
  loop.addTimer(timer, RunLoopMode::common);
  timer->invalidate();
  // Invalidating releases the block and what it captured at once, rather than when the timer is
  // destroyed.
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(loop.wakeDateForTesting(), std::nullopt);
  advanceAndFire(1);
  EXPECT_TRUE(fired.empty());
  // An invalid timer can't be added back.
  loop.addTimer(timer, RunLoopMode::common);
  EXPECT_EQ(loop.wakeDateForTesting(), std::nullopt);
}

TEST_F(QtRunLoopTest, FiredOneShotTimerReleasesItsBlock) {
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  auto timer = loop.makeTimer(0.1, false, [held = std::move(held)] {});
  loop.addTimer(timer, RunLoopMode::common);
  advanceAndFire(0.1);
  EXPECT_TRUE(watch.expired());
}

TEST_F(QtRunLoopTest, DefaultModeTimersWaitWhileAMenuTracks) {
  loop.addTimer(loop.makeTimer(0.05, false, [this] { fired.push_back("default"); }),
                RunLoopMode::defaultMode);
  loop.addTimer(loop.makeTimer(0.05, false, [this] { fired.push_back("common"); }),
                RunLoopMode::common);
  // While tracking, only common-mode timers fire, and default-mode ones do not set the wake date.
  loop.setTracking(true);
  advanceAndFire(0.1);
  EXPECT_EQ(fired, std::vector<std::string>{"common"});
  EXPECT_EQ(loop.wakeDateForTesting(), std::nullopt);
  loop.setTracking(false);
  // Ending tracking brings the overdue default timer back to the wake date.
  EXPECT_NE(loop.wakeDateForTesting(), std::nullopt);
  advanceAndFire(0);
  EXPECT_EQ(fired, (std::vector<std::string>{"common", "default"}));
}

TEST_F(QtRunLoopTest, TimerChainedFromABlockWaitsForTheNextWakeUp) {
  // The poll cycle's shape: each firing schedules the next one-shot timer, here without delay.
  int count = 0;
  // Each block adds a new zero-interval timer, and each pass runs exactly one of them, because a
  // timer added during firing waits for the next wake-up.
  std::function<void()> schedule = [&] {
    loop.addTimer(loop.makeTimer(0, false,
                                 [&] {
                                   ++count;
                                   schedule();
                                 }),
                  RunLoopMode::common);
  };
  schedule();
  loop.fireDueTimersForTesting();
  EXPECT_EQ(count, 1);
  loop.fireDueTimersForTesting();
  EXPECT_EQ(count, 2);
}

TEST_F(QtRunLoopTest, BlockMayInvalidateAnotherDueTimer) {
  std::shared_ptr<foundation::Timer> second;
  auto first = loop.makeTimer(0.1, false, [&] {
    fired.push_back("first");
    // second is due later than first, so invalidating it here stops it within the same pass.
    second->invalidate();
  });
  second = loop.makeTimer(0.2, false, [this] { fired.push_back("second"); });
  loop.addTimer(first, RunLoopMode::common);
  loop.addTimer(second, RunLoopMode::common);
  advanceAndFire(0.3);
  EXPECT_EQ(fired, std::vector<std::string>{"first"});
}

class CountingTarget final : public foundation::TimerTarget {
 public:
  void timerFired(foundation::Timer& timer) override {
    ++count;
    // Records whether the timer is still valid while its target runs.
    lastValid = timer.isValid();
  }
  int count = 0;
  bool lastValid = true;
};

TEST_F(QtRunLoopTest, TargetTimerCallsItsLiveTargetOnly) {
  auto target = std::make_shared<CountingTarget>();
  // The timer holds its target only through a weak_ptr.
  loop.addTimer(loop.makeTimer(0.05, false, std::weak_ptr<foundation::TimerTarget>(target)),
                RunLoopMode::common);
  advanceAndFire(0.05);
  EXPECT_EQ(target->count, 1);
  // A one-shot timer is no longer valid while its target runs: the target may schedule anew.
  EXPECT_FALSE(target->lastValid);

  loop.addTimer(loop.makeTimer(0.05, false, std::weak_ptr<foundation::TimerTarget>(target)),
                RunLoopMode::common);
  std::weak_ptr<CountingTarget> watch = target;
  target.reset();
  EXPECT_TRUE(watch.expired()) << "the timer must not keep its target alive";
  advanceAndFire(0.05);
  // With the target gone, the timer fires into nothing and leaves no wake date.
  EXPECT_EQ(loop.wakeDateForTesting(), std::nullopt);
}

TEST_F(QtRunLoopTest, TargetTimersNobodyHoldsAreReused) {
  auto target = std::make_shared<CountingTarget>();
  const std::weak_ptr<foundation::TimerTarget> weakTarget = target;
  std::vector<const foundation::Timer*> seen;
  for (int round = 0; round < 6; ++round) {
    // Each round's timer is released once added and fired, so the loop may hand out the same
    // object next time.
    auto timer = loop.makeTimer(0.05, false, weakTarget);
    seen.push_back(timer.get());
    loop.addTimer(std::move(timer), RunLoopMode::common);
    advanceAndFire(0.05);
  }
  EXPECT_EQ(target->count, 6);
  std::sort(seen.begin(), seen.end());
  // After sorting, one unique address means all six rounds got the same timer.
  EXPECT_EQ(std::unique(seen.begin(), seen.end()) - seen.begin(), 1);

  // One still held elsewhere is never handed out again, nor changed.
  auto held = loop.makeTimer(5, false, weakTarget);
  auto other = loop.makeTimer(7, false, weakTarget);
  EXPECT_NE(held.get(), other.get());
  EXPECT_EQ(held->fireDate(), clock.now().addingTimeInterval(5));
}

// The refresh cycle's shape: each firing schedules the next one-shot timer for the same target,
// and the target keeps the timer it scheduled last.
class PollChain final : public foundation::TimerTarget,
                        public std::enable_shared_from_this<PollChain> {
 public:
  explicit PollChain(QtRunLoop& runLoop) : loop(runLoop) {}
  void schedule() {
    // Replacing the last timer releases the one before it, which leaves the loop free to reuse it.
    timer = loop.makeTimer(0.05, false, weak_from_this());
    timer->setTolerance(0.01);
    loop.addTimer(timer, RunLoopMode::common);
  }
  void timerFired(foundation::Timer& /*timer*/) override {
    ++count;
    schedule();
  }

  QtRunLoop& loop;
  std::shared_ptr<foundation::Timer> timer;
  int count = 0;
};

TEST_F(QtRunLoopTest, PollChainAllocatesNothingOnceItRuns) {
  const auto chain = std::make_shared<PollChain>(loop);
  chain->schedule();
  // The warm-up rounds let the loop set up whatever it keeps between rounds before counting
  // starts.
  for (int warmUp = 0; warmUp < 3; ++warmUp) {
    advanceAndFire(0.06);
  }
  allocationCount = 0;
  isCounting = true;
  for (int poll = 0; poll < 100; ++poll) {
    advanceAndFire(0.06);
  }
  isCounting = false;
  // Three warm-up polls plus 100 counted ones.
  EXPECT_EQ(chain->count, 103);
  EXPECT_EQ(allocationCount, 0);
}

TEST(QtRunLoopOnEventLoop, AsyncBlocksRunAfterTheCallerInOrderAndTimersFireInNestedLoops) {
  // A real clock here, since this test runs Qt's event loops.
  BootClock clock;
  QtRunLoop loop(clock);
  std::vector<std::string> order;
  const auto position = [&](const std::string& name) {
    return std::find(order.begin(), order.end(), name) - order.begin();
  };
  QEventLoop outer;
  loop.dispatchAsync([&] {
    order.push_back("first");
    // Queued while "first" runs, so it comes after "second", which was queued before.
    loop.dispatchAsync([&] { order.push_back("third"); });
    // A nested loop, as a popup menu or a modal alert runs: a due timer still fires in it.
    QEventLoop nested;
    loop.addTimer(loop.makeTimer(0, false,
                                 [&] {
                                   order.push_back("timer");
                                   nested.quit();
                                 }),
                  RunLoopMode::common);
    // A nested loop like a menu's: the due timer fires inside it and quits it.
    nested.exec();
    order.push_back("after nested loop");
    loop.dispatchAsync([&] { outer.quit(); });
  });
  loop.dispatchAsync([&] { order.push_back("second"); });
  // dispatchAsync runs nothing until control reaches the event loop.
  EXPECT_TRUE(order.empty());
  outer.exec();
  ASSERT_EQ(order.size(), 5U);
  EXPECT_EQ(order.front(), "first");
  EXPECT_LT(position("second"), position("third"));
  EXPECT_LT(position("timer"), position("after nested loop"));
}

TEST(BootClock, ReadsTheBootClockAndNeverGoesBack) {
  BootClock clock;
  timespec before{};
  // CLOCK_BOOTTIME counts time since boot, including time spent suspended.
  clock_gettime(CLOCK_BOOTTIME, &before);
  const Date first = clock.now();
  const Date second = clock.now();
  timespec after{};
  clock_gettime(CLOCK_BOOTTIME, &after);
  EXPECT_GE(first.secondsSinceBoot(), static_cast<double>(before.tv_sec));
  // The nanoseconds are dropped from after, so one second of slack is allowed.
  EXPECT_LE(second.secondsSinceBoot(), static_cast<double>(after.tv_sec) + 1);
  EXPECT_LE(first, second);
}

}  // namespace
}  // namespace corvane::qt

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Made after InitGoogleTest has taken its flags out of argv; the event-loop test needs a core
  // application.
  const QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
