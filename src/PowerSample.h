#pragma once

// One reading of the computer's power flows and the situation derived from it: the values the
// program, its panel, the refresh cycle's rules and every other reader of a sample pass around,
// apart from the meter that takes them.

#include <cstdint>
#include <optional>

namespace corvane {

// The situation a sample shows. Two states are equal when they are the same
// case and, for charging, have the same `slow` flag.
class PowerState {
 public:
  enum class Case : std::uint8_t { charging, noBattery, battery, charged, onHold, assisted };

  static constexpr PowerState charging(bool slow) { return PowerState(Case::charging, slow); }
  static constexpr PowerState noBattery() { return PowerState(Case::noBattery, false); }
  static constexpr PowerState battery() { return PowerState(Case::battery, false); }
  static constexpr PowerState charged() { return PowerState(Case::charged, false); }
  static constexpr PowerState onHold() { return PowerState(Case::onHold, false); }
  static constexpr PowerState assisted() { return PowerState(Case::assisted, false); }

  [[nodiscard]] constexpr Case kind() const { return stateCase; }
  // Only a charging state can be slow.
  [[nodiscard]] constexpr bool isSlow() const { return isSlowState; }

  friend constexpr bool operator==(PowerState, PowerState) = default;

 private:
  constexpr PowerState(Case kind, bool slow) : stateCase(kind), isSlowState(slow) {}

  Case stateCase;
  bool isSlowState;
};

// The connected adapter's rating: at least 1 W; volts 0 when it reports none.
struct AdapterRating {
  std::int64_t watts = 0;
  double volts = 0;
};

// One reading. Powers in watts, battery power positive into the battery; an
// absent reading is one no source gave, never 0.
struct PowerSample {
  std::optional<double> system;
  std::optional<double> adapter;
  std::optional<double> battery;
  std::optional<std::int64_t> batteryLevel;
  bool isExternalPowerConnected = false;
  bool isCharging = false;
  bool isFullyCharged = false;
  bool isSlowCharging = false;
  std::optional<AdapterRating> adapterRating;

  // The situation this sample shows; the battery power decides outside a ±0.5 W dead band, the
  // battery's own flags inside it.
  [[nodiscard]] PowerState state() const;
};

// The energy the battery holds, from its charge and voltage.
struct BatteryEnergy {
  double wattHours = 0;
  double fullWattHours = 0;
};

}  // namespace corvane
