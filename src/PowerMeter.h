#pragma once

// One reading of the computer's power flows, the situation derived from it,
// and the meter that takes readings from the SMC and the battery's registry
// entry.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/IOKit.h"

namespace corvane {

class SMC;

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

// The battery's registry entry ("AppleSmartBattery"). Every property is read
// afresh on each call; nothing is cached.
class BatteryRegistry {
 public:
  // Empty on a computer without a battery entry. `iokit` must outlive the registry.
  [[nodiscard]] static std::unique_ptr<BatteryRegistry> open(iokit::IOKit& iokit);

  ~BatteryRegistry();
  BatteryRegistry(const BatteryRegistry&) = delete;
  BatteryRegistry& operator=(const BatteryRegistry&) = delete;

  // The property as a Boolean; false when it is missing or not a Boolean.
  [[nodiscard]] bool boolProperty(std::string_view name);

  // The property as an integer, or with a nested key its dictionary's entry under that key;
  // empty when missing or of another kind.
  [[nodiscard]] std::optional<std::int64_t> intProperty(
      std::string_view name, std::optional<std::string_view> nestedKey = std::nullopt);

 private:
  BatteryRegistry(iokit::IOKit& iokit, iokit::ServiceHandle entry);

  iokit::IOKit& io;
  iokit::ServiceHandle service;
};

// The energy the battery holds, from its charge and voltage.
struct BatteryEnergy {
  double wattHours = 0;
  double fullWattHours = 0;
};

class PowerMeter {
 public:
  // Never fails: keeps whichever of the SMC and the battery entry could be opened.
  explicit PowerMeter(iokit::IOKit& iokit);
  ~PowerMeter();
  PowerMeter(const PowerMeter&) = delete;
  PowerMeter& operator=(const PowerMeter&) = delete;

  // One reading, from the values read during this call; whatever can't be read is absent, and so
  // is an SMC key reading that is not a finite number (its fallbacks apply).
  [[nodiscard]] PowerSample sample();

  // Readings beyond a sample, taken only where something shows them; none changes what sample()
  // reads. Main thread.

  // "AppleRawCurrentCapacity" and "AppleRawMaxCapacity" (mAh) times "Voltage" (mV); empty without
  // a battery entry, when any of the three is missing, or when the voltage or the full charge is
  // not positive.
  [[nodiscard]] std::optional<BatteryEnergy> batteryEnergy();
  // "ChargeLimit": the percent at which the battery stops charging, where the user has limited its
  // charge; empty without a battery entry, without a limit, or outside 1 to 99.
  [[nodiscard]] std::optional<std::int64_t> chargeLimit();

  // Null when the SMC service is missing or could not be opened.
  const std::unique_ptr<SMC> smc;
  // Null on a computer without a battery.
  const std::unique_ptr<BatteryRegistry> battery;
};

}  // namespace corvane
