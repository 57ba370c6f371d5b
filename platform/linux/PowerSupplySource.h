#pragma once

// The machine's power readings from the kernel's power-supply class and the platform energy
// counter, in the units the battery registry and the SMC keys speak: percent, millivolts,
// milliamperes (positive into the battery), watts. This room decides what the files mean; which
// files there are and how they are kept and read is PowerSupplyFiles.h. A sample's readings (the
// level, external power, the adapter rating, the energy counter) list the class directory again
// first, so that supplies plugged in or out are read from the next sample on, while polls read the
// supplies already found and a supply gone reads as absent at once. Several packs read as one
// battery (PackCombiner.h). A value unreadable or outside what laptops report (PhysicalLimits.h) is
// absent, never 0. Each reading is served from the files' reuse window (kReuseWindow), so that a
// poll makes one system call per attribute and no allocation.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/linux/ChargerContract.h"
#include "platform/linux/EnergyCounterAverage.h"
#include "platform/linux/PackCombiner.h"
#include "platform/linux/PhysicalLimits.h"
#include "platform/linux/PowerSupplyFiles.h"
#include "platform/linux/SysfsAttribute.h"
#include "platform/linux/SysfsReader.h"

namespace corvane::linuxpower {

// What the battery holds now and when full, as charge at the battery's voltage.
struct StoredCharge {
  std::int64_t milliampereHours = 0;
  std::int64_t fullMilliampereHours = 0;

  friend bool operator==(const StoredCharge&, const StoredCharge&) = default;
};

// A USB power-delivery source's negotiated contract.
struct ContractRating {
  std::int64_t watts = 0;
  std::int64_t millivolts = 0;
};

class PowerSupplySource {
 public:
  // Discovers what exists (PowerSupplyFiles); reads through `sysfs` only, for its whole life.
  // `sysfs` must outlive this object.
  PowerSupplySource(SysfsReader& sysfs, MonotonicClock monotonicClock, SourcePaths roots = {});

  // Found at construction and never changed.
  // A system battery was present at construction.
  [[nodiscard]] bool hasBattery() const { return isBatteryFound; }
  [[nodiscard]] bool hasSystemEnergy() const { return files.hasEnergyCounter(); }
  [[nodiscard]] bool hasMeasuringAdapter() const;

  // The battery's charge in percent (0 to 100): `capacity`, else energy_now / energy_full, else
  // charge_now / charge_full; up to 110 % reads as 100, a source further over as absent. Empty
  // only when no source gives a level.
  [[nodiscard]] std::optional<std::int64_t> batteryLevel();
  // The battery's `status`; empty when unreadable or not a documented value.
  [[nodiscard]] std::optional<BatteryStatus> batteryStatus();
  // True when a supply that can power the machine is online or the battery charges; when no such
  // supply reports `online` at all, "Full" and "Not charging" count as connected too. Empty when
  // nothing tells.
  [[nodiscard]] std::optional<bool> isExternalPowerConnected();
  // The battery's voltage in millivolts: voltage_now, else power_now / current_now. Empty when it
  // comes out as 0 (a gauge not ready), never 0.
  [[nodiscard]] std::optional<std::int64_t> batteryMillivolts();
  // The battery's current in milliamperes, positive into the battery: current_now, else
  // power_now / voltage_now, with the direction from `status` (drivers disagree on the sign).
  // Empty when the current is not 0 and the status is neither Charging nor Discharging.
  [[nodiscard]] std::optional<std::int64_t> batteryMilliamperes();
  // The power that chargers measuring their input take in, in watts: voltage_now × current_now
  // of each online (1 or 2) Mains/USB/Wireless supply that measures; empty when any of them gives
  // no plausible measurement, or when none gives a value. Type-C and power-delivery ports report
  // their contract there, never a measurement, and are left out (ChargerContract.h).
  [[nodiscard]] std::optional<double> adapterInputWatts();
  // The highest contract of the online Type-C and power-delivery sources, told apart as above.
  [[nodiscard]] std::optional<ContractRating> adapterRating();
  // The charge the present packs hold now and when full, in milliampere-hours at the voltage
  // batteryMillivolts() gives, so that the two multiplied are the stored energy: the packs'
  // energy_now and energy_full summed (each pack's charge_now and charge_full times its own
  // voltage where it reports charge), over that voltage. Empty when a present pack tells neither,
  // or the voltage is unknown.
  [[nodiscard]] std::optional<StoredCharge> batteryCharge();
  // The level in percent at which the battery's firmware stops charging (a charge limit the user
  // set): charge_control_end_threshold when it is below 100, else charge_control_start_threshold
  // when it is between 1 and 99 (the firmware resumes charging only below it). Empty without a
  // limit, with no present pack, or when present packs disagree.
  [[nodiscard]] std::optional<std::int64_t> chargeLimit();
  // The platform's draw in watts averaged since the previous reading of the psys counter; empty
  // on the first reading and when the interval is out of range.
  [[nodiscard]] std::optional<double> systemWatts();

 private:
  using KeptSupply = PowerSupplyFiles::KeptSupply;
  using Supply = PowerSupplyFiles::Supply;
  using Battery = PowerSupplyFiles::Battery;

  void refreshSupplies();
  // Empty unless both are in range and give a level (at most a tenth over full).
  [[nodiscard]] std::optional<PackAmount> packAmount(Battery& pack, AttributeName now,
                                                     AttributeName full, Range range);
  [[nodiscard]] std::optional<std::int64_t> packLevel(Battery& pack);
  // The pack's energy now and when full in µWh, from energy or from charge times its voltage.
  [[nodiscard]] std::optional<PackAmount> packEnergy(Battery& pack);
  [[nodiscard]] std::optional<std::int64_t> packChargeLimit(Battery& pack);
  [[nodiscard]] std::optional<BatteryStatus> packStatus(Battery& pack);
  [[nodiscard]] std::optional<double> packMicrovolts(Battery& pack);
  // Positive into the pack; empty when the direction is unknown.
  [[nodiscard]] std::optional<std::int64_t> packMilliamperes(Battery& pack);
  [[nodiscard]] std::optional<PackFlow> packsFlow();
  // The present packs' readings, into `packReadings`: `fill` gives the fields of one pack.
  template <typename Fill>
  void readPacks(Fill fill);
  // `fill` again over the readings of the last readPacks.
  template <typename Fill>
  void updatePacks(Fill fill);
  [[nodiscard]] std::optional<double> currentMagnitudeMicroamperes(Battery& pack);
  [[nodiscard]] std::optional<double> powerCurrentMicroamperes(Battery& pack);
  [[nodiscard]] std::optional<double> directCurrentMicroamperes(Battery& pack);
  [[nodiscard]] std::optional<double> readSystemWatts();
  // Empty when usb_type can't be read.
  [[nodiscard]] std::optional<bool> reportsContractNow(Supply& supply);

  // Declared first: the battery's presence at construction is read from it.
  PowerSupplyFiles files;
  MonotonicClock clock;
  bool isBatteryFound = false;
  std::optional<EnergyCounterAverage> energyAverage;
  std::optional<std::chrono::steady_clock::time_point> systemWattsAt;
  std::optional<double> lastSystemWatts;
  // Reused, so that reading several packs allocates only at the first reading.
  std::vector<PackReading> packReadings;
};

}  // namespace corvane::linuxpower
