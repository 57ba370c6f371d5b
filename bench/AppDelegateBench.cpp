// The refresh cycle's cost on the emulated MacBook: a poll between samples, which must stay at two
// SMC reads with no heap allocation in the program's own code, and a full refresh. The run loop
// here hands out timers from a fixed pool, so that every allocation counted is the program's or
// the emulated kernel's.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>

#include "bench/AllocationCount.h"
#include "bench/BenchPlatform.h"
#include "platform/sim/EmulatedMacBook.h"
#include "src/AppDelegate.h"

namespace corvane {
namespace {

// A clock that moves only when told and a run loop that recycles a few timers made in advance: it
// fires a timer only when the benchmark says so, and never allocates.
class PooledRunLoop final : public foundation::Clock, public foundation::RunLoop {
 public:
  class PooledTimer final : public foundation::Timer {
   public:
    foundation::TimeInterval tolerance() const override { return timerTolerance; }
    void setTolerance(foundation::TimeInterval tolerance) override { timerTolerance = tolerance; }
    foundation::Date fireDate() const override { return foundation::Date(0); }
    bool isValid() const override { return true; }
    void invalidate() override {}

    foundation::TimeInterval timerTolerance = 0;
    std::weak_ptr<foundation::TimerTarget> target;
  };

  PooledRunLoop() {
    for (auto& timer : pool) {
      timer = std::make_shared<PooledTimer>();
    }
  }

  foundation::Date now() override { return foundation::Date(current); }
  void advance(foundation::TimeInterval seconds) { current += seconds; }

  // Fires the timer made last, as the run loop would at its time.
  void fireLastTimer() {
    PooledTimer& timer = *pool[cursor];
    if (const auto target = timer.target.lock()) {
      target->timerFired(timer);
    }
  }
  std::shared_ptr<foundation::Timer> makeTimer(foundation::TimeInterval, bool,
                                               std::function<void()>) override {
    return next();
  }
  std::shared_ptr<foundation::Timer> makeTimer(
      foundation::TimeInterval, bool, std::weak_ptr<foundation::TimerTarget> target) override {
    auto timer = next();
    timer->target = std::move(target);
    return timer;
  }
  void addTimer(std::shared_ptr<foundation::Timer>, foundation::RunLoopMode) override {}
  void dispatchAsync(std::function<void()>) override {}

 private:
  std::shared_ptr<PooledTimer> next() {
    cursor = (cursor + 1) % pool.size();
    return pool[cursor];
  }

  std::array<std::shared_ptr<PooledTimer>, 4> pool;
  std::size_t cursor = 0;
  double current = 5000;
};

// The machine and the run loop the fakes are handed, so that they exist before the fakes do.
struct BenchMachine {
  sim::EmulatedMacBook mac;
  PooledRunLoop runLoop;
};

struct BenchShell : BenchMachine, bench::BenchPlatform {
  BenchShell()
      : bench::BenchPlatform(runLoop, runLoop, mac.iokit(), sim::EmulatedMacBook::words()) {
    mac.battery().set("ExternalConnected", iokit::PropertyValue{true});
    mac.battery().set("CurrentCapacity", iokit::PropertyValue{std::int64_t{62}});
    mac.battery().set("IsCharging", iokit::PropertyValue{true});
    mac.setReading(sim::EmulatedMacBook::kSystemPowerKey, 14.2);
    mac.setReading(sim::EmulatedMacBook::kAdapterPowerKey, 38.5);
    mac.setReading(sim::EmulatedMacBook::kBatteryVoltageKey, 12'400);
    mac.setReading(sim::EmulatedMacBook::kBatteryCurrentKey, 1'900);
    delegate = std::make_shared<AppDelegate>(platform());
    delegate->applicationDidFinishLaunching();
  }

  std::shared_ptr<AppDelegate> delegate;
};

void reportAllocations(benchmark::State& state, std::size_t before) {
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(bench::heapAllocationCount() - before),
                         benchmark::Counter::kAvgIterations);
}

// A poll that finds the SMC frame unchanged within the second: two key reads, the next timer.
// The clock stands still, so that every poll after the first is within the second.
void BM_PollBetweenSamples(benchmark::State& state) {
  BenchShell shell;
  shell.runLoop.fireLastTimer();  // the first poll takes the frame
  const std::size_t writes = shell.buttonWrites();
  const std::size_t before = bench::heapAllocationCount();
  for (auto _ : state) {
    shell.runLoop.fireLastTimer();
  }
  reportAllocations(state, before);
  if (shell.buttonWrites() != writes) {
    state.SkipWithError("a poll between samples wrote to the button");
  }
}
BENCHMARK(BM_PollBetweenSamples);

// A full refresh with the menu closed and nothing new to show: a poll a second after the last
// sample, so that the two key reads come with it.
void BM_Refresh(benchmark::State& state) {
  BenchShell shell;
  const std::size_t before = bench::heapAllocationCount();
  for (auto _ : state) {
    shell.runLoop.advance(RefreshRules::kLongestRefreshInterval);
    shell.runLoop.fireLastTimer();
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_Refresh);

// What the panel's additions keep of a committed sample: the last hour's ring, the time-left
// average and the energy since the unplug. An hour of samples and more, on battery and plugged in
// by turns, so that slots are reused, the average restarts and the energy count starts again.
void BM_RecordHistory(benchmark::State& state) {
  PowerHistory history;
  PowerSample sample;
  sample.system = 12.5;
  sample.battery = -12.5;
  sample.batteryLevel = 61;
  const BatteryEnergy energy{.wattHours = 36.0, .fullWattHours = 58.0};
  double seconds = 0;
  const std::size_t before = bench::heapAllocationCount();
  for (auto _ : state) {
    seconds += 1.0;
    sample.isExternalPowerConnected = static_cast<std::int64_t>(seconds) % 1800 < 600;
    history.record(foundation::Date(seconds), sample, energy, 80);
  }
  // Read before the counters are written: adding one allocates.
  const std::size_t after = bench::heapAllocationCount();
  reportAllocations(state, before);
  if (after != before) {
    state.SkipWithError("recording a sample allocated");
  }
  benchmark::DoNotOptimize(history.timeLeft());
}
BENCHMARK(BM_RecordHistory)->Iterations(20000);

}  // namespace
}  // namespace corvane
