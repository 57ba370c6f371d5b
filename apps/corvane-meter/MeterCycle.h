#pragma once

// The panel's refresh cycle without a panel: the same poll of the SMC frame every 0.05 s, a full
// sample when the frame changed or a second has passed (then a pause of 0.9 s), and the panel's
// own rules for which sample is shown in which state, so that the meter shows what the panel
// would, when the panel would. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "apps/corvane-meter/MeterOutput.h"
#include "platform/Foundation.h"
#include "src/PowerHistory.h"
#include "src/RefreshRules.h"

namespace corvane {
class PowerMeter;
}  // namespace corvane

namespace corvane::meter {

class MeterCycle final : public foundation::TimerTarget,
                         public std::enable_shared_from_this<MeterCycle> {
 public:
  // Called with every committed reading; returning false ends the cycle (no further poll).
  using Committed = std::function<bool(const MeterReading&)>;

  // `meter`, `clock` and `runLoop` must outlive the cycle.
  MeterCycle(PowerMeter& meter, foundation::Clock& clock, foundation::RunLoop& runLoop,
             Committed committed);

  // One refresh now and the first poll 0.05 s later, as the panel starts. Once.
  void start();
  [[nodiscard]] bool isRunning() const { return isStillRunning; }

  void timerFired(foundation::Timer& timer) override;

 private:
  void schedulePoll(foundation::TimeInterval interval);
  void poll();
  void refresh();

  PowerMeter& powerMeter;
  foundation::Clock& time;
  foundation::RunLoop& loop;
  Committed onCommit;
  bool isStillRunning = false;

  RefreshRules rules;
  // The time left and the rows after the panel's own, kept as the panel keeps them.
  PowerHistory history;
};

// One line per change: runs a cycle and hands `write` the line a committed reading makes
// (`render`), whenever it differs from the last line written; the first line waits for a state
// the samples confirm (an assisted state shows from its second sample). `write` returns false when
// the line could not be written, which ends the cycle. Main thread.
class LinePerChange {
 public:
  using Render = std::function<std::string(const MeterReading&)>;
  using Write = std::function<bool(const std::string& line)>;

  // Starts the cycle: the first line is written before the constructor returns.
  LinePerChange(PowerMeter& meter, foundation::Clock& clock, foundation::RunLoop& runLoop,
                Render render, Write write);
  // The cycle calls back into this object.
  LinePerChange(const LinePerChange&) = delete;
  LinePerChange& operator=(const LinePerChange&) = delete;

  [[nodiscard]] bool isRunning() const { return cycle->isRunning(); }

 private:
  std::string lastLine;
  std::shared_ptr<MeterCycle> cycle;
};

// Takes the one reading of a one-shot run: the first committed reading that has the computer's
// draw, or the first committed a second or more after start when the machine tells none by then
// (a platform energy counter gives its first average only between two readings); in either case
// with a state the samples confirm. Main thread.
class OneReading {
 public:
  // Starts a cycle; `done` is called once, with the reading, and the cycle ends.
  OneReading(PowerMeter& meter, foundation::Clock& clock, foundation::RunLoop& runLoop,
             std::function<void(const MeterReading&)> done);

  [[nodiscard]] bool isDone() const { return !cycle->isRunning(); }

 private:
  std::shared_ptr<MeterCycle> cycle;
};

}  // namespace corvane::meter
