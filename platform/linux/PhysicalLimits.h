#pragma once

// What laptop hardware can physically report, in the units sysfs speaks (µV,
// µA, µW, µWh, µAh). A value outside its range is a gauge's error code (an
// unsigned −1 is 4294967295, a saturated register INT64_MAX), a driver bug or
// a garbled read: it is served as no value, never clamped, so that the meter
// falls back to its other sources. Each bound leaves a margin over the largest
// laptop we know of; none of them is near a value a working machine reports.

#include <cstdint>
#include <limits>

namespace corvane::linuxpower {

// A closed interval of an attribute's integer values.
struct Range {
  std::int64_t lowest = 0;
  std::int64_t highest = 0;

  [[nodiscard]] constexpr bool contains(std::int64_t value) const {
    return value >= lowest && value <= highest;
  }
};

// Any value at all, for attributes that are not measurements.
inline constexpr Range kAnyInteger{std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max()};

// A laptop pack is one to six lithium cells in series, each 2.5 V when cut off empty and at most
// 4.5 V when full (high-voltage chemistries): 2.5 V to 27 V. An empty gauge reads 0, which is no
// voltage.
inline constexpr Range kBatteryMicrovolts{2'000'000, 30'000'000};

// Charging stays near 1C and discharge near 3C for the packs laptops carry (under the 100 Wh
// that airlines let through, so at most ~9 Ah at the lowest pack voltage): ±25 A covers the
// fastest-charging one-cell tablets (~8 A) and the heaviest gaming laptops drawing from the
// battery beside their adapter.
inline constexpr Range kBatteryMicroamperes{-25'000'000, 25'000'000};

// 300 W is 3C of a 100 Wh pack: no laptop battery delivers or takes more.
inline constexpr Range kBatteryMicrowatts{-300'000'000, 300'000'000};

// A pack's stored energy and charge, now and when full: at most the 160 Wh that airlines accept
// with approval (laptops stay under 100 Wh), and 160 Wh at the lowest nominal pack voltage,
// 3.6 V, is 45 Ah.
inline constexpr Range kPackMicrowattHours{0, 160'000'000};
inline constexpr Range kPackMicroampereHours{0, 45'000'000};

// A charge limit is a level in percent.
inline constexpr Range kPercent{0, 100};

// A charger's bus: USB power delivery goes up to 48 V, which its 5 % tolerance lets read as
// 50.4 V; barrel-jack adapters stay at or below 20 V. An online charger has a voltage.
inline constexpr Range kChargerMicrovolts{1, 50'400'000};

// USB power delivery carries at most 5 A; the largest barrel-jack adapters (330 W at 20 V) 16.5 A.
// A charger's input never flows backwards: a negative reading is a driver's error.
inline constexpr Range kChargerMicroamperes{0, 20'000'000};

// The largest laptop adapters deliver 330 W, a few 400 W.
inline constexpr double kMaxInputWatts = 500.0;

// A laptop draws at most what its adapters and its battery can give together; the platform
// energy counter rising faster than this is a counter that jumped, not a reading.
inline constexpr double kMaxSystemWatts = kMaxInputWatts + kBatteryMicrowatts.highest / 1e6;

}  // namespace corvane::linuxpower
