#pragma once

// The "AppleSmartBattery" registry entry served from the power-supply class.

#include <optional>
#include <string_view>

#include "platform/iokit/UserSpaceIOKit.h"
#include "platform/linux/PowerSupplySource.h"

namespace corvane::linuxpower {

// Properties, each read from the source on every call (which serves again a value it read from
// the kernel less than 20 ms before, whatever asked for it):
//   "CurrentCapacity" (integer, percent), "ExternalConnected", "IsCharging", "FullyCharged"
//   (Booleans), "Voltage" (integer, mV), "InstantAmperage" (integer, mA, positive into the
//   battery), "AdapterDetails" (dictionary: "Watts", "AdapterVoltage" in mV) and
//   "PowerTelemetryData" (dictionary: "SystemLoad" in mW), "AppleRawCurrentCapacity" and
//   "AppleRawMaxCapacity" (integers, mAh at the "Voltage" served, so that charge times voltage is
//   the stored energy) and "ChargeLimit" (integer, the percent at which the firmware stops
//   charging). Any other name, and any reading the machine can't give, is absent.
class PowerSupplyBatteryEntry final : public iokit::RegistryEntry {
 public:
  // `readings` must outlive the entry.
  explicit PowerSupplyBatteryEntry(PowerSupplySource& readings) : source(readings) {}

  std::optional<iokit::PropertyValue> property(std::string_view name) override;

 private:
  PowerSupplySource& source;
};

}  // namespace corvane::linuxpower
