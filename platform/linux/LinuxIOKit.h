#pragma once

// The whole IOKit stand-in of a Linux machine: the battery's registry entry
// and the SMC user client, served from the power-supply class and the
// platform energy counter, behind the IOKit seam.

#include <memory>

#include "platform/IOKit.h"
#include "platform/iokit/UserSpaceIOKit.h"
#include "platform/linux/PowerSupplyBatteryEntry.h"
#include "platform/linux/PowerSupplySource.h"
#include "platform/linux/SysfsReader.h"
#include "platform/smc/SmcUserClient.h"

namespace corvane::linuxpower {

struct LinuxIOKitConfig {
  // Null: the real file system.
  SysfsReader* reader = nullptr;
  // Empty: std::chrono::steady_clock.
  MonotonicClock clock{};
  SourcePaths paths{};
};

// Owns every part; the services are registered at construction, as discovery found them:
// "AppleSmartBattery" only with a system battery, "AppleSMC" only when there is a battery, a
// charger that measures its input, or a readable psys counter. Keys of the SMC: "B0AV" (ui16, mV)
// and "B0AC" (si16, mA) with a battery, "PSTR" (flt, W) with the counter, "PDTR" (flt, W) always.
class LinuxIOKit {
 public:
  explicit LinuxIOKit(LinuxIOKitConfig config);
  LinuxIOKit(const LinuxIOKit&) = delete;
  LinuxIOKit& operator=(const LinuxIOKit&) = delete;

  [[nodiscard]] iokit::IOKit& iokit() { return io; }
  [[nodiscard]] bool hasBatteryServiceForTesting() const { return isBatteryServed; }
  [[nodiscard]] bool hasSmcServiceForTesting() const { return isSmcServed; }

 private:
  std::unique_ptr<SysfsReader> ownedReader;
  PowerSupplySource source;
  PowerSupplyBatteryEntry batteryEntry;
  smc::SmcUserClient smcClient;
  iokit::UserSpaceIOKit io;
  bool isBatteryServed = false;
  bool isSmcServed = false;
};

// The stand-in for this machine, reading /sys/class/power_supply and /sys/class/powercap.
[[nodiscard]] std::unique_ptr<LinuxIOKit> makeLinuxIOKit(LinuxIOKitConfig config = {});

}  // namespace corvane::linuxpower
