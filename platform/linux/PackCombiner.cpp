#include "platform/linux/PackCombiner.h"

#include <algorithm>
#include <cmath>

namespace corvane::linuxpower {

// A gauge at full charge reads up to a tenth over 100 % (the last calibration set the full
// capacity a little low): that battery is full. Further over, or below 0, the figure can't be
// trusted at all (seen with firmware that mis-orders the bytes of the remaining charge).
std::optional<std::int64_t> levelFromPercent(std::optional<std::int64_t> percent) {
  if (!percent || *percent < 0 || *percent > 110) {
    return std::nullopt;
  }
  return std::min<std::int64_t>(*percent, 100);
}

std::optional<std::int64_t> nearestInteger(double value) {
  constexpr double kLimit = 9.2e18;
  if (!std::isfinite(value) || value > kLimit || value < -kLimit) {
    return std::nullopt;
  }
  return std::llround(value);
}

std::optional<std::int64_t> combinedLevel(std::span<const PackReading> packs) {
  if (packs.empty()) {
    return std::nullopt;
  }
  // Energy first: packs of different voltages hold different energy per unit of charge.
  for (const auto amountOf : {&PackReading::energy, &PackReading::charge}) {
    PackAmount total;
    const bool isComplete = std::all_of(packs.begin(), packs.end(), [&](const PackReading& pack) {
      const auto& amount = pack.*amountOf;
      if (amount) {
        total.now += amount->now;
        total.full += amount->full;
      }
      return amount.has_value();
    });
    if (isComplete) {
      return levelFromPercent(nearestInteger(total.percent()));
    }
  }
  // Packs that can't be added up (one counts charge, one only a percentage): the mean of their
  // levels, as nothing tells their sizes.
  double sum = 0.0;
  int count = 0;
  for (const PackReading& pack : packs) {
    if (pack.level) {
      sum += static_cast<double>(*pack.level);
      ++count;
    }
  }
  return count > 0 ? nearestInteger(sum / count) : std::nullopt;
}

std::optional<BatteryStatus> combinedStatus(std::span<const PackReading> packs) {
  if (packs.empty()) {
    return std::nullopt;
  }
  bool isAllFull = true;
  bool isAnyUnreadable = false;
  bool isAnyDischarging = false;
  bool isAnyNotCharging = false;
  for (const PackReading& pack : packs) {
    // A pack charges only from outside power, whatever another one says or fails to say.
    if (pack.status == BatteryStatus::charging) {
      return BatteryStatus::charging;
    }
    isAnyUnreadable = isAnyUnreadable || !pack.status;
    isAllFull = isAllFull && pack.status == BatteryStatus::full;
    isAnyDischarging = isAnyDischarging || pack.status == BatteryStatus::discharging;
    isAnyNotCharging = isAnyNotCharging || pack.status == BatteryStatus::notCharging;
  }
  if (isAnyUnreadable) {
    return std::nullopt;
  }
  if (isAllFull) {
    return BatteryStatus::full;
  }
  if (isAnyDischarging) {
    return BatteryStatus::discharging;
  }
  return isAnyNotCharging ? BatteryStatus::notCharging : BatteryStatus::unknown;
}

std::optional<PackFlow> combinedFlow(std::span<const PackReading> packs) {
  double watts = 0.0;
  double volts = 0.0;
  int voltages = 0;
  for (const PackReading& pack : packs) {
    if (!pack.milliamperes) {
      return std::nullopt;
    }
    if (pack.microvolts) {
      volts += *pack.microvolts / 1e6;
      ++voltages;
    }
    if (*pack.milliamperes != 0) {
      if (!pack.microvolts) {
        return std::nullopt;
      }
      watts += *pack.microvolts / 1e6 * static_cast<double>(*pack.milliamperes) / 1000.0;
    }
  }
  if (voltages == 0) {
    return std::nullopt;
  }
  const double meanVolts = volts / voltages;
  const auto millivolts = nearestInteger(meanVolts * 1000.0);
  const auto milliamperes = nearestInteger(watts / meanVolts * 1000.0);
  if (!millivolts || !milliamperes) {
    return std::nullopt;
  }
  return PackFlow{*millivolts, *milliamperes};
}

}  // namespace corvane::linuxpower
