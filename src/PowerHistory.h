#pragma once

// What the panel shows beyond the latest reading, below its own rows: the time until the battery
// is empty or full, the charge limit that holds the battery, the energy the computer used since it
// was last unplugged, and its draw over the last hour. All of it is kept from the samples the
// application commits anyway, in fixed storage: recording a sample allocates nothing, and nothing
// is written anywhere. Main thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/Foundation.h"
#include "platform/SwiftUI.h"
#include "src/PowerSample.h"
#include "src/TimeLeft.h"

namespace corvane {

// The computer's draw over the last hour in slots of half a minute, each the mean of the readings
// that fell into it. Times are seconds on a clock that never goes back.
class DrawHistory {
 public:
  static constexpr double kSlotSeconds = 30.0;
  static constexpr std::size_t kSlotCount = 120;

  // A reading at `seconds`; an absent or non-finite one, or one from before a slot already
  // started afresh, is left out.
  void add(double seconds, std::optional<double> watts);

  // The mean of each slot of the hour that ends with the slot of `seconds`, oldest first; empty
  // where no reading fell. Allocates: for showing, not for recording.
  [[nodiscard]] std::vector<std::optional<double>> lastHour(double seconds) const;

 private:
  struct Slot {
    // Which half minute since the clock's start the slot holds.
    std::int64_t number = std::numeric_limits<std::int64_t>::min();
    double sum = 0;
    std::int64_t count = 0;
  };

  [[nodiscard]] static std::optional<std::int64_t> slotNumber(double seconds);

  std::array<Slot, kSlotCount> ring{};
};

// The energy the computer drew since external power was last disconnected, counted while it runs
// on battery. Only an unplug that was seen starts a count: a program started on battery does not
// know what was drawn before it.
class UnpluggedEnergy {
 public:
  // A gap longer than this is a suspend or a stall; its energy is unknown and left out.
  static constexpr double kLongestGap = 60.0;

  // A committed reading at `seconds` (never going back): the computer's draw and the power source.
  // The draw stands for the interval that ends with it.
  void add(double seconds, std::optional<double> systemWatts, bool isExternalPowerConnected);

  // Watt-hours since the last unplug, while on battery; empty on external power and before an
  // unplug was seen.
  [[nodiscard]] std::optional<double> wattHours() const;

 private:
  std::optional<bool> wasExternal;
  bool isCounting = false;
  double total = 0;
  std::optional<double> lastSeconds;
};

class PowerHistory {
 public:
  // One committed sample at `now`, with the readings the meter takes beside it: the battery's
  // stored energy and its charge limit (empty where the machine gives none). Allocates nothing.
  void record(foundation::Date now, const PowerSample& sample, std::optional<BatteryEnergy> energy,
              std::optional<std::int64_t> chargeLimit);

  // The panel's items after its own rows, for the displayed state, in the user's current locale:
  // a divider, then the time left (once it means something), the charge limit (on hold), the
  // energy used since the unplug (on battery), and the last hour's graph. Empty before the first
  // sample.
  [[nodiscard]] std::vector<swiftui::PanelItem> items(PowerState state) const;
  [[nodiscard]] std::vector<swiftui::PanelItem> items(PowerState state,
                                                      const foundation::Locale& locale) const;
  // Numbers in `numbers`, texts (and the hours and minutes, which are words) in `texts`.
  [[nodiscard]] std::vector<swiftui::PanelItem> items(PowerState state,
                                                      const foundation::Locale& numbers,
                                                      const foundation::Locale& texts) const;

  [[nodiscard]] std::optional<TimeLeft> timeLeft() const { return estimator.timeLeft(); }
  [[nodiscard]] std::optional<double> unpluggedWattHours() const { return unplugged.wattHours(); }
  [[nodiscard]] std::optional<std::int64_t> chargeLimit() const { return limit; }

 private:
  TimeLeftEstimator estimator;
  DrawHistory draw;
  UnpluggedEnergy unplugged;
  std::optional<std::int64_t> limit;
  std::optional<double> lastSeconds;
};

// Texts of the rows above: numbers in `numbers` (or `locale`), English texts looked up in the
// language of `texts`. Where either is written right to left, values come between directional
// isolates, as the panel's readings do.

// "Time to Empty" or "Time to Full", and the time in hours and minutes, rounded to the minute, in
// the words and digits of `texts`: the hours and minutes are a phrase of the language.
[[nodiscard]] swiftui::PanelRow timeLeftRow(const TimeLeft& left, const foundation::Locale& texts);
// "Held at 80 % by the charge limit", the percent in the locale's digits.
[[nodiscard]] std::string chargeLimitText(std::int64_t percent, const foundation::Locale& locale);
[[nodiscard]] std::string chargeLimitText(std::int64_t percent, const foundation::Locale& numbers,
                                          const foundation::Locale& texts);
// One fraction digit, no grouping, and " Wh".
[[nodiscard]] std::string wattHoursText(double wattHours, const foundation::Locale& locale);
[[nodiscard]] std::string wattHoursText(double wattHours, const foundation::Locale& numbers,
                                        const foundation::Locale& texts);

}  // namespace corvane
