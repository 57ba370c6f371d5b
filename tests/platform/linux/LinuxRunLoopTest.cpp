// The loop of the programs without a desktop, on its real clock: every timer here is due at once
// or never needs to fire, and the signals are raised by the test itself, so nothing waits.

#include "platform/linux/LinuxRunLoop.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace corvane::linuxpower {
namespace {

using Ended = LinuxRunLoop::Ended;

// A loop whose termination signals are blocked for the test only.
struct LoopFixture {
  BootTimeClock clock;
  // Members are built in declaration order, so the clock exists before the loop is constructed
  // from it; moving this field above the clock would hand the loop an unbuilt clock.
  LinuxRunLoop loop{clock};
  std::vector<std::string> calls;

  // Each timer made here appends its name to calls when it fires, so a test reads calls to see
  // which timers ran and in what order.
  void schedule(double interval, const std::string& name) {
    loop.addTimer(loop.makeTimer(interval, false, [this, name] { calls.push_back(name); }),
                  foundation::RunLoopMode::common);
  }
};

// Counts its firings so a test can check how often a timer reached it.
class Target final : public foundation::TimerTarget {
 public:
  void timerFired(foundation::Timer& /*timer*/) override { ++fired; }
  int fired = 0;
};

// The timer due at −1 s was added after the one due at 0 s yet fires first, and the queued block
// runs before both; with nothing left due, run ends idle.
TEST(LinuxRunLoop, FiresDueTimersEarliestFirstAndEndsIdle) {
  LoopFixture fixture;
  fixture.schedule(0.0, "second");
  fixture.schedule(-1.0, "first");
  fixture.loop.dispatchAsync([&fixture] { fixture.calls.push_back("queued"); });
  EXPECT_EQ(fixture.loop.run(), Ended::idle);
  EXPECT_EQ(fixture.calls, (std::vector<std::string>{"queued", "first", "second"}));
}

// The second target is released before run, so its timer holds an expired weak pointer; run still
// ends idle and only the kept target counts one firing.
TEST(LinuxRunLoop, CallsATargetOnlyWhileItExists) {
  LoopFixture fixture;
  auto kept = std::make_shared<Target>();
  auto gone = std::make_shared<Target>();
  fixture.loop.addTimer(fixture.loop.makeTimer(0.0, false, std::weak_ptr<Target>(kept)),
                        foundation::RunLoopMode::common);
  fixture.loop.addTimer(fixture.loop.makeTimer(0.0, false, std::weak_ptr<Target>(gone)),
                        foundation::RunLoopMode::common);
  gone.reset();
  EXPECT_EQ(fixture.loop.run(), Ended::idle);
  EXPECT_EQ(kept->fired, 1);
}

// The first timer is due at once and stops the loop, so run returns stopped without waiting the
// hour for the second, and that one never records its name.
TEST(LinuxRunLoop, StopEndsTheRunBeforeTheNextTimer) {
  LoopFixture fixture;
  fixture.loop.addTimer(fixture.loop.makeTimer(0.0, false, [&fixture] { fixture.loop.stop(); }),
                        foundation::RunLoopMode::common);
  fixture.schedule(3600.0, "an hour later");
  EXPECT_EQ(fixture.loop.run(), Ended::stopped);
  EXPECT_TRUE(fixture.calls.empty());
}

// Invalidating after addTimer but before run is enough: the loop ends idle and the callback never
// records.
TEST(LinuxRunLoop, InvalidatedTimerNeverFires) {
  LoopFixture fixture;
  auto timer = fixture.loop.makeTimer(0.0, false, [&fixture] { fixture.calls.push_back("x"); });
  fixture.loop.addTimer(timer, foundation::RunLoopMode::common);
  timer->invalidate();
  EXPECT_EQ(fixture.loop.run(), Ended::idle);
  EXPECT_TRUE(fixture.calls.empty());
}

// The signal stays pending while blocked, so the loop sees it however late it looks.
TEST(LinuxRunLoop, TerminationSignalEndsTheWaitForALaterTimer) {
  // Each signal gets a fresh fixture; pthread_kill aims the signal at this thread from inside a
  // due timer, and run must report signalled instead of waiting an hour.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    LoopFixture fixture;
    fixture.loop.addTimer(
        fixture.loop.makeTimer(0.0, false, [signal] { pthread_kill(pthread_self(), signal); }),
        foundation::RunLoopMode::common);
    fixture.schedule(3600.0, "an hour later");
    EXPECT_EQ(fixture.loop.run(), Ended::signalled);
    EXPECT_TRUE(fixture.calls.empty());
  }
}

TEST(LinuxRunLoop, ClosedPipeEndsTheWaitForALaterTimer) {
  int ends[2];
  // Closing the read end below leaves the write end with no reader, which run reports as
  // outputClosed rather than waiting for the hour-long timer.
  ASSERT_EQ(::pipe(ends), 0);
  LoopFixture fixture;
  fixture.schedule(3600.0, "an hour later");
  ::close(ends[0]);
  EXPECT_EQ(fixture.loop.run(ends[1]), Ended::outputClosed);
  ::close(ends[1]);
}

// Both ends are closed, so ends[1] is no longer an open descriptor; run still ends with
// outputClosed.
TEST(LinuxRunLoop, OutputThatIsNotOpenEndsTheRun) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  ::close(ends[1]);
  LoopFixture fixture;
  fixture.schedule(3600.0, "an hour later");
  EXPECT_EQ(fixture.loop.run(ends[1]), Ended::outputClosed);
}

// The read end stays open, so the pipe alone does not end the run: the due timer fires and run
// ends idle.
TEST(LinuxRunLoop, OpenPipeDoesNotEndTheRun) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  LoopFixture fixture;
  fixture.schedule(0.0, "due");
  EXPECT_EQ(fixture.loop.run(ends[1]), Ended::idle);
  EXPECT_EQ(fixture.calls, std::vector<std::string>{"due"});
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace corvane::linuxpower
