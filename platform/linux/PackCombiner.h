#pragma once

// Several system battery packs (an internal and a removable one) are one
// battery to the user, as desktop power managers show them. Pure functions
// over what each present pack reads, in the order of the packs; a field left
// empty was unreadable, implausible or not read.

#include <cstdint>
#include <optional>
#include <span>

#include "platform/linux/SysfsAttribute.h"

namespace corvane::linuxpower {

// A pack's contents now and when full, in one unit (µWh or µAh).
struct PackAmount {
  double now = 0.0;
  double full = 0.0;
  [[nodiscard]] double percent() const { return 100.0 * now / full; }
};

struct PackReading {
  std::optional<PackAmount> energy;
  std::optional<PackAmount> charge;
  // The pack's own level, as it reads alone.
  std::optional<std::int64_t> level;
  std::optional<BatteryStatus> status;
  // Positive into the pack.
  std::optional<std::int64_t> milliamperes;
  std::optional<double> microvolts;
};

// What the packs serve as one.
struct PackFlow {
  std::int64_t millivolts = 0;
  std::int64_t milliamperes = 0;

  friend bool operator==(const PackFlow&, const PackFlow&) = default;
};

// A percentage as a level: up to 110 % reads as 100, anything further over or below 0 as absent.
[[nodiscard]] std::optional<std::int64_t> levelFromPercent(std::optional<std::int64_t> percent);

// The nearest integer, or empty when there is none in 64 bits.
[[nodiscard]] std::optional<std::int64_t> nearestInteger(double value);

// The summed energy over the summed full energy when every pack tells it, else the same in charge,
// else the mean of the packs' own levels. Reads `energy`, `charge` and `level`; empty with no pack.
[[nodiscard]] std::optional<std::int64_t> combinedLevel(std::span<const PackReading> packs);

// Charging when any pack charges, Full when all are, Discharging when any discharges, else Not
// charging when any holds, else Unknown. Empty when a pack's status is, or there is no pack.
// Reads `status`.
[[nodiscard]] std::optional<BatteryStatus> combinedStatus(std::span<const PackReading> packs);

// The sum of the packs' signed powers, served as their mean voltage and the current that makes
// that sum at it. Empty when a pack's current is unknown, when a pack that carries current has no
// voltage, or when no pack has one. Reads `milliamperes` and `microvolts`.
[[nodiscard]] std::optional<PackFlow> combinedFlow(std::span<const PackReading> packs);

}  // namespace corvane::linuxpower
