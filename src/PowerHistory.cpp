/*
 * Keeps, from each committed sample, what the panel shows under its own rows, and turns it into
 * panel items. record passes one time, in seconds since boot, to the time-left estimator, the
 * half-minute draw ring and the unplugged-energy counter, and keeps the latest charge limit and
 * time. items reads these back, so it yields nothing until record has run once. The text helpers
 * format numbers in one locale and words in another, and wrap values in directional isolates when
 * either locale is right to left.
 */
#include "src/PowerHistory.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane {

namespace {

// Turns watt-seconds into watt-hours.
constexpr double kSecondsPerHour = 3600.0;
// The graph's top is the hour's highest slot rounded up to a step of this many watts, so that its
// scale reads as a round figure and moves seldom.
constexpr double kScaleStep = 5.0;

// A value beside a label, in a panel of either direction: isolated in its numbers' direction
// where a right-to-left locale is involved, as the panel's readings are.
std::string isolated(std::string value, const foundation::Locale& numbers,
                     const foundation::Locale& texts) {
  // When both locales are left to right, no marks are needed and the value comes back unchanged.
  if (!foundation::isRightToLeft(numbers) && !foundation::isRightToLeft(texts)) {
    return value;
  }
  // U+2067 RIGHT-TO-LEFT ISOLATE or U+2066 LEFT-TO-RIGHT ISOLATE, then U+2069 POP DIRECTIONAL
  // ISOLATE.
  return std::string(foundation::isRightToLeft(numbers) ? "\u2067" : "\u2066") + value + "\u2069";
}

std::string integerText(double value, const foundation::Locale& locale) {
  foundation::NumberFormat format;
  // No fraction and no grouping: 1200 gives "1200", never "1,200".
  format.maximumFractionDigits = 0;
  format.usesGrouping = false;
  return foundation::formatNumber(value, format, locale);
}

}  // namespace

// Last hour.

std::optional<std::int64_t> DrawHistory::slotNumber(double seconds) {
  // 95 s gives floor(3.17), which is slot 3; -1 s gives slot -1.
  const double number = std::floor(seconds / kSlotSeconds);
  // Within ±2^53 every slot number is exact; a clock beyond that is not one.
  if (!std::isfinite(number) || std::abs(number) > 9.0e15) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(number);
}

void DrawHistory::add(double seconds, std::optional<double> watts) {
  const auto number = slotNumber(seconds);
  if (!number || !watts || !std::isfinite(*watts)) {
    return;
  }
  const auto count = static_cast<std::int64_t>(kSlotCount);
  // The double modulo keeps the index in 0..119 for negative numbers too: -1 gives (-1 + 120) %
  // 120 = 119, and 125 gives 5.
  Slot& slot = ring[static_cast<std::size_t>(((*number % count) + count) % count)];
  // The slot already holds a later half minute, so a late reading is dropped rather than mixed in;
  // a fresh slot's minimum number never blocks a reading.
  if (slot.number > *number) {
    return;
  }
  if (slot.number != *number) {
    // A slot last used an hour or more ago is cleared before its first new reading.
    slot = Slot{.number = *number};
  }
  slot.sum += *watts;
  ++slot.count;
}

std::vector<std::optional<double>> DrawHistory::lastHour(double seconds) const {
  std::vector<std::optional<double>> means(kSlotCount);
  const auto last = slotNumber(seconds);
  if (!last) {
    return means;
  }
  const auto count = static_cast<std::int64_t>(kSlotCount);
  for (std::int64_t offset = 0; offset < count; ++offset) {
    // Numbers run from last - 119 to last: at 3600 s the last slot is 120 and the oldest is 1.
    const std::int64_t number = *last - (count - 1) + offset;
    const Slot& slot = ring[static_cast<std::size_t>(((number % count) + count) % count)];
    // A ring entry reused by a different half minute is left empty rather than shown as this one.
    if (slot.number == number && slot.count > 0) {
      means[static_cast<std::size_t>(offset)] = slot.sum / static_cast<double>(slot.count);
    }
  }
  return means;
}

// Energy since the unplug.

void UnpluggedEnergy::add(double seconds, std::optional<double> systemWatts,
                          bool isExternalPowerConnected) {
  // Plugging in stops the count but keeps the total; wattHours hides it while not counting.
  if (isExternalPowerConnected) {
    isCounting = false;
  } else if (wasExternal.value_or(false)) {
    isCounting = true;
    total = 0;
  } else if (isCounting && lastSeconds && systemWatts && std::isfinite(*systemWatts) &&
             *systemWatts >= 0) {
    const double interval = seconds - *lastSeconds;
    // For example, 10 W held for 30 s adds 10 * 30 / 3600 ≈ 0.083 Wh; a gap of 0 s or more than 60
    // s adds nothing.
    if (interval > 0 && interval <= kLongestGap) {
      total += *systemWatts * interval / kSecondsPerHour;
    }
  }
  // The time and the source are kept for every sample, even skipped ones, so a long gap loses only
  // its own energy.
  wasExternal = isExternalPowerConnected;
  lastSeconds = seconds;
}

std::optional<double> UnpluggedEnergy::wattHours() const {
  if (!isCounting) {
    return std::nullopt;
  }
  return total;
}

// The panel's additions.

void PowerHistory::record(foundation::Date now, const PowerSample& sample,
                          std::optional<BatteryEnergy> energy,
                          std::optional<std::int64_t> chargeLimit) {
  const double seconds = now.secondsSinceBoot();
  // The limit is stored first because the target below uses it.
  limit = chargeLimit;
  EnergyReading reading{.batteryWatts = sample.battery,
                        .storedWattHours = std::nullopt,
                        .targetWattHours = std::nullopt,
                        .isExternalPowerConnected = sample.isExternalPowerConnected};
  if (energy) {
    reading.storedWattHours = energy->wattHours;
    // Charging ends at the limit, not at full.
    reading.targetWattHours =
        energy->fullWattHours * (limit ? static_cast<double>(*limit) / 100.0 : 1.0);
  }
  estimator.add(seconds, reading);
  // The draw ring and the unplugged counter get the system's draw; the estimator gets the
  // battery's.
  draw.add(seconds, sample.system);
  unplugged.add(seconds, sample.system, sample.isExternalPowerConnected);
  lastSeconds = seconds;
}

std::vector<swiftui::PanelItem> PowerHistory::items(PowerState state) const {
  return items(state, foundation::currentLocale(foundation::LocaleCategory::numbers),
               foundation::currentLocale(foundation::LocaleCategory::texts));
}

std::vector<swiftui::PanelItem> PowerHistory::items(PowerState state,
                                                    const foundation::Locale& locale) const {
  return items(state, locale, locale);
}

std::vector<swiftui::PanelItem> PowerHistory::items(PowerState state,
                                                    const foundation::Locale& numbers,
                                                    const foundation::Locale& texts) const {
  std::vector<swiftui::PanelItem> result;
  if (!lastSeconds) {
    return result;
  }
  // Set apart from the panel's own rows.
  result.emplace_back(swiftui::PanelDivider{});
  if (const auto left = estimator.timeLeft()) {
    result.emplace_back(timeLeftRow(*left, texts));
  }
  if (state == PowerState::onHold() && limit) {
    result.emplace_back(
        swiftui::PanelRow{.label = chargeLimitText(*limit, numbers, texts), .value = {}});
  }
  if (const auto used = unplugged.wattHours(); used && state == PowerState::battery()) {
    result.emplace_back(
        swiftui::PanelRow{.label = foundation::localizedString("Used Since Unplugged", texts),
                          .value = wattHoursText(*used, numbers, texts)});
  }

  const std::vector<std::optional<double>> means = draw.lastHour(*lastSeconds);
  double highest = 0;
  for (const auto& mean : means) {
    highest = std::max(highest, mean.value_or(0.0));
  }
  // The top is never below 5 W, so the division below never divides by zero: a highest mean of
  // 12.3 gives ceil(2.46) * 5 = 15, and an empty hour gives 5.
  const double top = std::max(kScaleStep, std::ceil(highest / kScaleStep) * kScaleStep);
  swiftui::PanelGraph graph{
      .label = foundation::localizedString("Last Hour", texts),
      .scaleLabel = isolated(integerText(top, numbers) + " W", numbers, texts),
      .heights = {}};
  graph.heights.reserve(means.size());
  for (const auto& mean : means) {
    // Each height is the mean divided by the top, clamped: 7 W under a 15 W top gives about 0.47;
    // an empty slot stays empty.
    graph.heights.push_back(mean ? std::optional(std::clamp(*mean / top, 0.0, 1.0)) : std::nullopt);
  }
  result.emplace_back(std::move(graph));
  return result;
}

swiftui::PanelRow timeLeftRow(const TimeLeft& left, const foundation::Locale& texts) {
  // Rounded to the minute: 5430 s gives 90.5, then 91, which is 1 hour 31 minutes.
  const auto minutes = static_cast<std::int64_t>(std::llround(left.seconds / 60.0));
  return swiftui::PanelRow{
      .label = left.direction == TimeLeft::Direction::toEmpty
                   ? foundation::localizedString("Time to Empty", texts)
                   : foundation::localizedString("Time to Full", texts),
      // Hours and minutes are words of the language, with its digits.
      .value = isolated(foundation::formatHoursAndMinutes(minutes / 60, minutes % 60, texts), texts,
                        texts),
  };
}

std::string chargeLimitText(std::int64_t percent, const foundation::Locale& locale) {
  return chargeLimitText(percent, locale, locale);
}

std::string chargeLimitText(std::int64_t percent, const foundation::Locale& numbers,
                            const foundation::Locale& texts) {
  const std::string number =
      isolated(integerText(static_cast<double>(percent), numbers), numbers, texts);
  // "%%" is a literal percent sign; the number is already isolated.
  return foundation::localizedFormat("Held at %s %% by the charge limit", {number}, texts);
}

std::string wattHoursText(double wattHours, const foundation::Locale& locale) {
  return wattHoursText(wattHours, locale, locale);
}

std::string wattHoursText(double wattHours, const foundation::Locale& numbers,
                          const foundation::Locale& texts) {
  foundation::NumberFormat format;
  // Exactly one fraction digit, so 0.0833 gives "0.1 Wh".
  format.minimumFractionDigits = 1;
  format.maximumFractionDigits = 1;
  format.usesGrouping = false;
  return isolated(foundation::formatNumber(wattHours, format, numbers) + " Wh", numbers, texts);
}

}  // namespace corvane
