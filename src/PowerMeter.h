#pragma once

// The meter that takes readings from the SMC and the battery's registry entry.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/IOKit.h"
#include "src/PowerSample.h"

namespace corvane {

class SMC;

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
