/*
 * Runs the panel's poll-and-refresh timing for a command-line meter and hands each committed
 * reading to a callback. MeterCycle reads the SMC frame on each one-shot timer and asks
 * RefreshRules whether that calls for a full sample. On a commit it builds a MeterReading from the
 * sample, the displayed state, and PowerHistory's time left and extra rows. A false return from
 * the callback stops the rescheduling. LinePerChange and OneReading each own a cycle and supply
 * its callback: the first drops repeated rendered lines, the second stops after a suitable
 * reading.
 */
#include "apps/corvane-meter/MeterCycle.h"

#include <utility>
#include <variant>

#include "src/PowerMeter.h"

namespace corvane::meter {

MeterCycle::MeterCycle(PowerMeter& meter, foundation::Clock& clock, foundation::RunLoop& runLoop,
                       Committed committed)
    : powerMeter(meter), time(clock), loop(runLoop), onCommit(std::move(committed)) {}

void MeterCycle::start() {
  isStillRunning = true;
  // The first refresh runs synchronously, so the callback can end the cycle before any timer
  // exists; in that case no poll is scheduled.
  refresh();
  if (isStillRunning) {
    schedulePoll(RefreshRules::kPollInterval);
  }
}

void MeterCycle::timerFired(foundation::Timer& /*timer*/) {
  // A timer that was already scheduled when the callback returned false still fires; this check
  // keeps it from polling again.
  if (isStillRunning) {
    poll();
  }
}

void MeterCycle::schedulePoll(foundation::TimeInterval interval) {
  // Each timer fires once and holds only a weak reference, so every poll schedules the next one.
  // weak_from_this needs the cycle to be owned by a shared_ptr, as both wrappers do.
  const std::shared_ptr<foundation::Timer> next =
      loop.makeTimer(interval, false, std::weak_ptr<foundation::TimerTarget>(weak_from_this()));
  next->setTolerance(RefreshRules::kPollTolerance);
  loop.addTimer(next, foundation::RunLoopMode::common);
}

void MeterCycle::poll() {
  const SMCFrame frame = readFrame(powerMeter);
  // While the rules call for no sample, the short poll interval continues and no full sample is
  // taken.
  if (!rules.pollCallsForSample(time.now(), frame)) {
    schedulePoll(RefreshRules::kPollInterval);
    return;
  }
  refresh();
  if (isStillRunning) {
    // After a full refresh, the next poll waits the longer pause.
    schedulePoll(RefreshRules::kPauseAfterRefresh);
  }
}

void MeterCycle::refresh() {
  const foundation::Date now = time.now();
  const PowerSample sample = powerMeter.sample();
  // An uncommitted sample is not recorded in the history, and the callback is not called.
  if (!rules.commitSample(now, sample)) {
    return;
  }

  const PowerState displayedState = rules.displayedState();
  // The readings beside the sample, as the panel takes them; the limit matters only on external
  // power.
  history.record(now, sample, powerMeter.batteryEnergy(),
                 sample.isExternalPowerConnected ? powerMeter.chargeLimit() : std::nullopt);
  MeterReading reading{
      .sample = sample, .state = displayedState, .secondsLeft = {}, .moreRows = {}};
  if (const std::optional<TimeLeft> left = history.timeLeft()) {
    reading.secondsLeft = left->seconds;
  }
  for (swiftui::PanelItem& item : history.items(displayedState)) {
    // Only PanelRow items are kept; other kinds of panel item are dropped.
    if (auto* row = std::get_if<swiftui::PanelRow>(&item)) {
      reading.moreRows.push_back(std::move(*row));
    }
  }
  if (!onCommit(reading)) {
    isStillRunning = false;
  }
}

LinePerChange::LinePerChange(PowerMeter& meter, foundation::Clock& clock,
                             foundation::RunLoop& runLoop, Render render, Write write) {
  cycle = std::make_shared<MeterCycle>(
      meter, clock, runLoop,
      [this, render = std::move(render), write = std::move(write)](const MeterReading& reading) {
        // A first sample of the assisted state shows the panel's initial state, which would tell
        // a script there is no battery: the first line waits for a state the samples confirm.
        if (lastLine.empty() && reading.state != reading.sample.state()) {
          return true;
        }
        std::string line = render(reading);
        // An identical rendering writes nothing and keeps the cycle going.
        if (line == lastLine) {
          return true;
        }
        lastLine = std::move(line);
        // The result of write decides whether the cycle goes on.
        return write(lastLine);
      });
  cycle->start();
}

OneReading::OneReading(PowerMeter& meter, foundation::Clock& clock, foundation::RunLoop& runLoop,
                       std::function<void(const MeterReading&)> done) {
  const foundation::Date start = clock.now();
  cycle = std::make_shared<MeterCycle>(
      meter, clock, runLoop, [&clock, start, done = std::move(done)](const MeterReading& reading) {
        // Waits for the system draw for at most kLongestRefreshInterval from construction; after
        // that, a reading without it is accepted.
        const bool isWaitingForDraw =
            !reading.sample.system &&
            clock.now().timeIntervalSince(start) < RefreshRules::kLongestRefreshInterval;
        // The state the samples confirm; a first assisted sample is confirmed by the next one.
        const bool isStateUnconfirmed = reading.state != reading.sample.state();
        if (isWaitingForDraw || isStateUnconfirmed) {
          return true;
        }
        done(reading);
        // Returning false after done means no further poll, so done runs only once.
        return false;
      });
  cycle->start();
}

}  // namespace corvane::meter
