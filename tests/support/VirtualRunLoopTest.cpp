/*
 * Tests VirtualRunLoop by recording, for each callback, a label and the virtual time it saw, then
 * comparing the whole sequence with the one expected. Table cases cover due order, ties, zero and
 * negative intervals, the inclusive end of advanceTo and repeating phase. Further tests cover due
 * times fixed at creation, a timer added twice, tolerance, invalidation from outside and inside
 * callbacks, the release of blocks and targets, main-queue order and time that never moves back.
 */
#include "tests/support/VirtualRunLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::testing {
namespace {

// Every loop here starts at this time, so each expected time reads as an offset from it.
constexpr double kStart = 100.0;

// What happened, in order: a label and the virtual time at which it happened.
struct Event {
  std::string label;
  double at;
  // Needed by EXPECT_EQ on vectors of events.
  friend bool operator==(const Event&, const Event&) = default;
};

// gtest finds this by argument-dependent lookup, so a failed comparison prints each event as
// label@time.
void PrintTo(const Event& event, std::ostream* out) {
  *out << event.label << "@" << event.at;
}

class Recorder {
 public:
  explicit Recorder(VirtualRunLoop& loop) : runLoop(loop) {}

  // The time is read when the returned callable runs, not when note is called. The callable holds
  // `this`, so the Recorder must outlive every timer and block it feeds.
  std::function<void()> note(std::string label) {
    return [this, label = std::move(label)] {
      events.push_back({label, runLoop.now().secondsSinceBoot()});
    };
  }

  // The due time counts from the loop's current time, and the timer is added in common mode.
  std::shared_ptr<foundation::Timer> add(double interval, std::string label, bool repeats = false) {
    auto timer = runLoop.makeTimer(interval, repeats, note(std::move(label)));
    runLoop.addTimer(timer, foundation::RunLoopMode::common);
    return timer;
  }

  VirtualRunLoop& runLoop;
  std::vector<Event> events;
};

TEST(VirtualRunLoop, TimersFireInDueOrderAtTheirExactTime) {
  struct Timer {
    double interval;
    const char* label;
    bool repeats = false;
  };
  struct Case {
    const char* name;
    std::vector<Timer> timers;
    double advanceTo;
    std::vector<Event> fired;
  };
  // In "ties fire in the order added", first, second and third share the due time +2 and get
  // sequence numbers 0, 2 and 3, while before (+1) gets 1. The order is therefore before, first,
  // second, third. In the phase case, 0.75 is added to the previous due time each round, giving
  // 0.75, 1.5, 2.25 and 3. These sums are exact, and the last fires because the end is inclusive.
  const Case cases[] = {
      {"one one-shot timer", {{1.5, "a"}}, kStart + 5, {{"a", kStart + 1.5}}},
      {"added out of due order",
       {{3, "late"}, {0.25, "early"}, {1, "middle"}},
       kStart + 5,
       {{"early", kStart + 0.25}, {"middle", kStart + 1}, {"late", kStart + 3}}},
      {"ties fire in the order added",
       {{2, "first"}, {1, "before"}, {2, "second"}, {2, "third"}},
       kStart + 2,
       {{"before", kStart + 1},
        {"first", kStart + 2},
        {"second", kStart + 2},
        {"third", kStart + 2}}},
      {"zero and negative intervals are due at once",
       {{0, "zero"}, {-3, "negative"}},
       kStart,
       {{"zero", kStart}, {"negative", kStart}}},
      {"a timer due after the end waits",
       {{1, "due"}, {2.0001, "after"}},
       kStart + 2,
       {{"due", kStart + 1}}},
      {"a timer due at the end fires", {{2, "at end"}}, kStart + 2, {{"at end", kStart + 2}}},
      {"a repeating timer interleaves with one-shots",
       {{1, "tick", true}, {2.5, "once"}},
       kStart + 3.5,
       {{"tick", kStart + 1}, {"tick", kStart + 2}, {"once", kStart + 2.5}, {"tick", kStart + 3}}},
      {"a repeating timer keeps its phase",
       {{0.75, "tick", true}},
       kStart + 3,
       {{"tick", kStart + 0.75},
        {"tick", kStart + 1.5},
        {"tick", kStart + 2.25},
        {"tick", kStart + 3}}},
      {"nothing before the end is due", {{10, "later"}}, kStart + 9.99, {}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    VirtualRunLoop runLoop(kStart);
    Recorder recorder(runLoop);
    std::vector<std::shared_ptr<foundation::Timer>> timers;
    for (const Timer& timer : testCase.timers) {
      timers.push_back(recorder.add(timer.interval, timer.label, timer.repeats));
    }
    // Zero and negative intervals make a timer due at once, yet only advanceTo fires timers, never
    // addTimer.
    EXPECT_TRUE(recorder.events.empty()) << "fired inside the call that added it";
    runLoop.advanceTo(testCase.advanceTo);
    EXPECT_EQ(recorder.events, testCase.fired);
    // Time ends at the target even when the last timer fired earlier or none fired.
    EXPECT_EQ(runLoop.now().secondsSinceBoot(), testCase.advanceTo);
  }
}

TEST(VirtualRunLoop, DueTimeCountsFromCreationNotFromAdding) {
  VirtualRunLoop runLoop(kStart);
  Recorder recorder(runLoop);
  // Made at +0, so it is due at +1; adding it at +0.5 leaves that due time as it is.
  auto timer = runLoop.makeTimer(1, false, recorder.note("made at start"));
  runLoop.advance(0.5);
  runLoop.addTimer(timer, foundation::RunLoopMode::defaultMode);
  EXPECT_EQ(timer->fireDate(), foundation::Date(kStart + 1));
  runLoop.advance(2);
  EXPECT_EQ(recorder.events, (std::vector<Event>{{"made at start", kStart + 1}}));
}

TEST(VirtualRunLoop, TimerNotAddedNeverFiresAndOneAddedTwiceFiresOnce) {
  VirtualRunLoop runLoop(kStart);
  Recorder recorder(runLoop);
  // Never added, so nothing fires or retires it, and it stays valid.
  auto loose = runLoop.makeTimer(1, false, recorder.note("never added"));
  auto twice = runLoop.makeTimer(1, false, recorder.note("added twice"));
  runLoop.addTimer(twice, foundation::RunLoopMode::defaultMode);
  // This second add finds the timer already scheduled and only appends to `added`, which then
  // holds two entries.
  runLoop.addTimer(twice, foundation::RunLoopMode::common);
  EXPECT_EQ(runLoop.pendingTimerCount(), 1u);
  runLoop.advance(5);
  EXPECT_EQ(recorder.events, (std::vector<Event>{{"added twice", kStart + 1}}));
  EXPECT_TRUE(loose->isValid());
  EXPECT_EQ(runLoop.added.size(), 2u);
}

TEST(VirtualRunLoop, ToleranceIsKeptButTheTimerFiresOnTime) {
  const double tolerances[] = {0, 0.05, 0.5, 10};
  for (const double tolerance : tolerances) {
    SCOPED_TRACE(tolerance);
    VirtualRunLoop runLoop(kStart);
    Recorder recorder(runLoop);
    auto timer = runLoop.makeTimer(2, false, recorder.note("t"));
    EXPECT_EQ(timer->tolerance(), 0.0);
    // Tolerance is stored but plays no part in choosing when the timer fires, so even 10 fires at
    // exactly +2.
    timer->setTolerance(tolerance);
    runLoop.addTimer(timer, foundation::RunLoopMode::common);
    EXPECT_EQ(timer->tolerance(), tolerance);
    runLoop.advanceTo(kStart + 1.999);
    EXPECT_TRUE(recorder.events.empty());
    // The end lies past due time plus tolerance, showing that the firing time is still +2.
    runLoop.advanceTo(kStart + 2 + tolerance + 1);
    EXPECT_EQ(recorder.events, (std::vector<Event>{{"t", kStart + 2}}));
  }
}

TEST(VirtualRunLoop, Invalidation) {
  struct Case {
    const char* name;
    // Which of the timers "a" (due at +1), "b" (+2, repeating every 2) and "c" (+2) to invalidate
    // and when: before time runs, or from inside the callback of another.
    enum class When { before, insideA, insideB } when;
    const char* victim;
    std::vector<Event> fired;
  };
  // b is added before c, so at +2 b fires first. When b's callback invalidates c, the sweep drops
  // c before it can be picked. When b invalidates itself, its next due time of +4 is already set,
  // but the sweep drops it, so the firing at +4 never happens.
  const Case cases[] = {
      {"one-shot before it is due",
       Case::When::before,
       "a",
       {{"b", kStart + 2}, {"c", kStart + 2}, {"b", kStart + 4}}},
      {"repeating before it is due",
       Case::When::before,
       "b",
       {{"a", kStart + 1}, {"c", kStart + 2}}},
      {"repeating from an earlier callback",
       Case::When::insideA,
       "b",
       {{"a", kStart + 1}, {"c", kStart + 2}}},
      {"a timer due at the same time, from the callback before it",
       Case::When::insideB,
       "c",
       {{"a", kStart + 1}, {"b", kStart + 2}, {"b", kStart + 4}}},
      {"a repeating timer from its own callback",
       Case::When::insideB,
       "b",
       {{"a", kStart + 1}, {"b", kStart + 2}, {"c", kStart + 2}}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    VirtualRunLoop runLoop(kStart);
    std::vector<Event> fired;
    std::shared_ptr<foundation::Timer> victim;
    // Each callback invalidates the victim only when the case's `when` names its own timer. c is
    // tagged `before`, so in those cases it calls invalidate again on the already invalid victim,
    // which changes nothing.
    auto callback = [&](const std::string& label, Case::When when) -> std::function<void()> {
      // `victim` is captured by reference because it is chosen only after all three timers exist.
      return [&fired, &runLoop, &victim, label, when, &testCase] {
        fired.push_back({label, runLoop.now().secondsSinceBoot()});
        if (testCase.when == when) {
          victim->invalidate();
        }
      };
    };
    auto a = runLoop.makeTimer(1, false, callback("a", Case::When::insideA));
    auto b = runLoop.makeTimer(2, true, callback("b", Case::When::insideB));
    auto c = runLoop.makeTimer(2, false, callback("c", Case::When::before));
    for (const auto& timer : {a, b, c}) {
      runLoop.addTimer(timer, foundation::RunLoopMode::common);
    }
    const std::string name = testCase.victim;
    victim = name == "a" ? a : name == "b" ? b : c;
    if (testCase.when == Case::When::before) {
      victim->invalidate();
    }
    runLoop.advanceTo(kStart + 5);
    EXPECT_EQ(fired, testCase.fired);
    EXPECT_FALSE(victim->isValid());
  }
}

TEST(VirtualRunLoop, ValidityAndPendingTimers) {
  VirtualRunLoop runLoop(kStart);
  Recorder recorder(runLoop);
  auto once = recorder.add(1, "once");
  auto repeating = recorder.add(1, "repeating", true);
  auto cancelled = recorder.add(3, "cancelled");
  EXPECT_EQ(runLoop.pendingTimerCount(), 3u);
  EXPECT_EQ(runLoop.nextFireTime(), kStart + 1);
  // The cancelled timer stays in the loop's list until the next advance, yet neither the count nor
  // the next fire time includes it.
  cancelled->invalidate();
  EXPECT_EQ(runLoop.pendingTimerCount(), 2u);
  // At +1 once and repeating are both due; once fires and is retired, while repeating moves on to
  // +2.
  runLoop.advance(1);
  EXPECT_FALSE(once->isValid()) << "a one-shot timer that has fired";
  EXPECT_TRUE(repeating->isValid());
  EXPECT_EQ(runLoop.pendingTimerCount(), 1u);
  EXPECT_EQ(runLoop.nextFireTime(), kStart + 2);
  EXPECT_EQ(repeating->fireDate(), foundation::Date(kStart + 2));
  repeating->invalidate();
  EXPECT_EQ(runLoop.pendingTimerCount(), 0u);
  EXPECT_EQ(runLoop.nextFireTime(), std::nullopt);
}

TEST(VirtualRunLoop, InvalidationAndFiringReleaseTheBlock) {
  for (const bool invalidate : {true, false}) {
    SCOPED_TRACE(invalidate ? "invalidated" : "fired");
    VirtualRunLoop runLoop(kStart);
    auto held = std::make_shared<int>(0);
    auto timer = runLoop.makeTimer(1, false, [held] { ++*held; });
    runLoop.addTimer(timer, foundation::RunLoopMode::common);
    // The two owners are `held` and the copy captured in the timer's block.
    EXPECT_EQ(held.use_count(), 2);
    if (invalidate) {
      timer->invalidate();
    } else {
      runLoop.advance(1);
    }
    // Invalidation clears the block, and so does a one-shot firing; the copy advanceTo made for
    // the call is gone once advance returns.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(*held, invalidate ? 0 : 1);
  }
}

class CountingTarget final : public foundation::TimerTarget {
 public:
  void timerFired(foundation::Timer& timer) override { firedWith.push_back(&timer); }
  std::vector<foundation::Timer*> firedWith;
};

TEST(VirtualRunLoop, TargetIsHeldWeakly) {
  VirtualRunLoop runLoop(kStart);
  auto kept = std::make_shared<CountingTarget>();
  auto dropped = std::make_shared<CountingTarget>();
  std::weak_ptr<CountingTarget> droppedWeak = dropped;
  // kept repeats every second, so advancing 2 fires it at +1 and at +2, each time passing the
  // timer object itself. dropped's timer is due at +1 but finds no target and calls nothing.
  auto keptTimer = runLoop.makeTimer(1, true, std::weak_ptr<foundation::TimerTarget>(kept));
  auto droppedTimer = runLoop.makeTimer(1, false, std::weak_ptr<foundation::TimerTarget>(dropped));
  runLoop.addTimer(keptTimer, foundation::RunLoopMode::common);
  runLoop.addTimer(droppedTimer, foundation::RunLoopMode::common);
  dropped.reset();
  EXPECT_TRUE(droppedWeak.expired()) << "the timer must not keep its target";
  runLoop.advance(2);
  EXPECT_EQ(kept->firedWith, (std::vector<foundation::Timer*>{keptTimer.get(), keptTimer.get()}));
}

TEST(VirtualRunLoop, MainQueueRunsAfterEachCallback) {
  VirtualRunLoop runLoop(kStart);
  Recorder recorder(runLoop);
  auto queueing = runLoop.makeTimer(1, false, [&] {
    recorder.note("first timer")();
    runLoop.dispatchAsync([&] {
      recorder.note("queued by the first")();
      runLoop.dispatchAsync(recorder.note("queued by the queued block"));
    });
    recorder.note("first timer returns")();
  });
  runLoop.addTimer(queueing, foundation::RunLoopMode::common);
  recorder.add(1, "second timer, same time");
  runLoop.dispatchAsync(recorder.note("queued before time runs"));
  EXPECT_TRUE(recorder.events.empty()) << "ran inside the call that queued it";
  runLoop.advance(1);
  // The block queued before time runs is drained at the start of advance, still at +0. At +1 the
  // first timer, added first, runs to its end. The drain after its callback then runs the block it
  // queued, and in the same drain the block that one queued. Only then does the second timer due
  // at the same time fire.
  EXPECT_EQ(recorder.events, (std::vector<Event>{{"queued before time runs", kStart},
                                                 {"first timer", kStart + 1},
                                                 {"first timer returns", kStart + 1},
                                                 {"queued by the first", kStart + 1},
                                                 {"queued by the queued block", kStart + 1},
                                                 {"second timer, same time", kStart + 1}}));
}

TEST(VirtualRunLoop, DrainingTheMainQueueLeavesTimeAndTimersAlone) {
  VirtualRunLoop runLoop(kStart);
  Recorder recorder(runLoop);
  // Interval 0 makes this timer due now, yet draining never fires timers, so it stays pending.
  recorder.add(0, "due now");
  runLoop.dispatchAsync(recorder.note("queued"));
  runLoop.drainMainQueue();
  EXPECT_EQ(recorder.events, (std::vector<Event>{{"queued", kStart}}));
  EXPECT_EQ(runLoop.pendingTimerCount(), 1u);
}

TEST(VirtualRunLoop, TimeNeverRunsBackwards) {
  struct Case {
    const char* name;
    double to;
    double now;
  };
  // Moving to a time before now leaves the clock where it was.
  const Case cases[] = {
      {"forward", kStart + 3, kStart + 3},
      {"to now", kStart, kStart},
      {"backward", kStart - 50, kStart},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    VirtualRunLoop runLoop(kStart);
    runLoop.advanceTo(testCase.to);
    EXPECT_EQ(runLoop.now(), foundation::Date(testCase.now));
  }
  VirtualRunLoop runLoop(kStart);
  // A negative step likewise leaves the time unchanged.
  runLoop.advance(-1);
  EXPECT_EQ(runLoop.now(), foundation::Date(kStart));
}

TEST(VirtualRunLoop, RecordsEveryTimerAddedWithItsIntervalAndMode) {
  VirtualRunLoop runLoop(kStart);
  auto first = runLoop.makeTimer(0.95, false, [] {});
  // The negative interval is recorded as given, although the timer's due time is clamped to now.
  auto second = runLoop.makeTimer(-1, true, [] {});
  runLoop.addTimer(first, foundation::RunLoopMode::common);
  runLoop.addTimer(second, foundation::RunLoopMode::defaultMode);
  ASSERT_EQ(runLoop.added.size(), 2u);
  EXPECT_EQ(runLoop.added[0].interval, 0.95);
  EXPECT_EQ(runLoop.added[0].mode, foundation::RunLoopMode::common);
  EXPECT_EQ(runLoop.added[0].timer, first);
  EXPECT_EQ(runLoop.added[1].interval, -1);
  EXPECT_EQ(runLoop.added[1].mode, foundation::RunLoopMode::defaultMode);
  EXPECT_EQ(runLoop.added[1].timer, second);
}

}  // namespace
}  // namespace corvane::testing
