#include "platform/linux/PowerSupplySource.h"

#include <algorithm>
#include <cmath>

#include "platform/linux/PhysicalLimits.h"

namespace corvane::linuxpower {

namespace {

// The documented online states: 1 a fixed supply, 2 a programmable one (USB PPS).
bool isOnline(std::optional<std::int64_t> online) {
  return online && (*online == 1 || *online == 2);
}

}  // namespace

PowerSupplySource::PowerSupplySource(SysfsReader& sysfs, MonotonicClock monotonicClock,
                                     SourcePaths roots)
    : files(sysfs, monotonicClock, std::move(roots)),
      clock(std::move(monotonicClock)),
      isBatteryFound(files.presentPacks() > 0) {
  if (files.hasEnergyCounter()) {
    energyAverage.emplace(files.energyCounterRange());
  }
}

// Hot plug is followed at sample time: the readings only a sample makes (the battery level,
// external power, the adapter rating, and the energy counter, all a sample without a battery reads)
// list the class directory again, at most once per reuse window. Polls ("PDTR" and "B0AC", 20 a
// second) never list: they read the supplies of the last listing, and a supply gone since fails its
// reads at once.
void PowerSupplySource::refreshSupplies() {
  files.refresh();
}

template <typename Fill>
void PowerSupplySource::readPacks(Fill fill) {
  packReadings.clear();
  for (Battery& pack : files.batteries()) {
    if (pack.isPresent) {
      fill(pack, packReadings.emplace_back());
    }
  }
}

template <typename Fill>
void PowerSupplySource::updatePacks(Fill fill) {
  auto reading = packReadings.begin();
  for (Battery& pack : files.batteries()) {
    if (pack.isPresent) {
      fill(pack, *reading++);
    }
  }
}

bool PowerSupplySource::hasMeasuringAdapter() const {
  const auto& adapters = files.adapters();
  return std::any_of(adapters.begin(), adapters.end(), [](const Supply& supply) {
    return supply.hasVoltageAndCurrent && supply.contract != Contract::always;
  });
}

std::optional<PackAmount> PowerSupplySource::packAmount(Battery& pack, AttributeName now,
                                                        AttributeName full, Range range) {
  const auto amount = files.integer(pack, now, range);
  if (!amount) {
    return std::nullopt;
  }
  const auto whole = files.integer(pack, full, range);
  if (!whole || *whole == 0) {
    return std::nullopt;
  }
  const PackAmount result{static_cast<double>(*amount), static_cast<double>(*whole)};
  if (!levelFromPercent(nearestInteger(result.percent()))) {
    return std::nullopt;
  }
  return result;
}

std::optional<std::int64_t> PowerSupplySource::packLevel(Battery& pack) {
  // The gauge's own percentage comes first on every machine, Apple laptops included: where a
  // firmware gets the counters wrong (the recorded M1 Pro's remaining charge, its bytes swapped),
  // its percentage is still right.
  if (auto level = levelFromPercent(files.integer(pack, "capacity"))) {
    return level;
  }
  auto amount = packAmount(pack, "energy_now", "energy_full", kPackMicrowattHours);
  if (!amount) {
    amount = packAmount(pack, "charge_now", "charge_full", kPackMicroampereHours);
  }
  return amount ? levelFromPercent(nearestInteger(amount->percent())) : std::nullopt;
}

std::optional<PackAmount> PowerSupplySource::packEnergy(Battery& pack) {
  if (auto energy = packAmount(pack, "energy_now", "energy_full", kPackMicrowattHours)) {
    return energy;
  }
  const auto charge = packAmount(pack, "charge_now", "charge_full", kPackMicroampereHours);
  const auto microvolts = charge ? packMicrovolts(pack) : std::nullopt;
  if (!microvolts) {
    return std::nullopt;
  }
  const double volts = *microvolts / 1e6;
  return PackAmount{charge->now * volts, charge->full * volts};
}

std::optional<StoredCharge> PowerSupplySource::batteryCharge() {
  refreshSupplies();
  PackAmount total;
  bool isAnyPack = false;
  for (Battery& pack : files.batteries()) {
    if (!pack.isPresent) {
      continue;
    }
    const auto energy = packEnergy(pack);
    if (!energy) {
      return std::nullopt;
    }
    total.now += energy->now;
    total.full += energy->full;
    isAnyPack = true;
  }
  const auto millivolts = isAnyPack ? batteryMillivolts() : std::nullopt;
  if (!millivolts || *millivolts <= 0) {
    return std::nullopt;
  }
  // µWh over mV is mAh.
  const double millivoltsNow = static_cast<double>(*millivolts);
  const auto now = nearestInteger(total.now / millivoltsNow);
  const auto full = nearestInteger(total.full / millivoltsNow);
  if (!now || !full) {
    return std::nullopt;
  }
  return StoredCharge{*now, *full};
}

std::optional<std::int64_t> PowerSupplySource::packChargeLimit(Battery& pack) {
  if (const auto end = files.integer(pack, "charge_control_end_threshold", kPercent);
      end && *end >= 1 && *end < 100) {
    return end;
  }
  if (const auto start = files.integer(pack, "charge_control_start_threshold", kPercent);
      start && *start >= 1 && *start < 100) {
    return start;
  }
  return std::nullopt;
}

std::optional<std::int64_t> PowerSupplySource::chargeLimit() {
  refreshSupplies();
  std::optional<std::int64_t> limit;
  for (Battery& pack : files.batteries()) {
    if (!pack.isPresent) {
      continue;
    }
    const auto packLimit = packChargeLimit(pack);
    if (!packLimit || (limit && *limit != *packLimit)) {
      return std::nullopt;
    }
    limit = packLimit;
  }
  return limit;
}

std::optional<std::int64_t> PowerSupplySource::batteryLevel() {
  refreshSupplies();
  const std::size_t packs = files.presentPacks();
  if (packs <= 1) {
    for (Battery& pack : files.batteries()) {
      if (pack.isPresent) {
        return packLevel(pack);
      }
    }
    return std::nullopt;
  }
  // Each kind of reading only when the one before leaves the level open, so that a sample reads
  // no file it does not need.
  readPacks([&](Battery& pack, PackReading& reading) {
    reading.energy = packAmount(pack, "energy_now", "energy_full", kPackMicrowattHours);
  });
  const auto isEveryPack = [&](auto field) {
    return std::all_of(packReadings.begin(), packReadings.end(),
                       [&](const PackReading& reading) { return (reading.*field).has_value(); });
  };
  if (!isEveryPack(&PackReading::energy)) {
    updatePacks([&](Battery& pack, PackReading& reading) {
      reading.charge = packAmount(pack, "charge_now", "charge_full", kPackMicroampereHours);
    });
  }
  if (!isEveryPack(&PackReading::energy) && !isEveryPack(&PackReading::charge)) {
    updatePacks([&](Battery& pack, PackReading& reading) { reading.level = packLevel(pack); });
  }
  return combinedLevel(packReadings);
}

std::optional<BatteryStatus> PowerSupplySource::packStatus(Battery& pack) {
  const auto status = files.text(pack, "status");
  return status ? parseStatus(*status) : std::nullopt;
}

std::optional<BatteryStatus> PowerSupplySource::batteryStatus() {
  readPacks([&](Battery& pack, PackReading& reading) { reading.status = packStatus(pack); });
  return combinedStatus(packReadings);
}

std::optional<bool> PowerSupplySource::isExternalPowerConnected() {
  refreshSupplies();
  bool isAnyReported = false;
  for (Supply& supply : files.adapters()) {
    const auto online = files.integer(supply, "online");
    if (!online) {
      continue;
    }
    if (*online != 0) {
      return true;
    }
    isAnyReported = true;
  }
  const auto status = batteryStatus();
  if (!status) {
    return isAnyReported ? std::optional<bool>(false) : std::nullopt;
  }
  // A battery charges only from outside power, whatever the supplies say.
  if (*status == BatteryStatus::charging) {
    return true;
  }
  // "Full" and "Not charging" are also reported on battery power by some firmware right after
  // unplugging: believed only when no supply says anything.
  if (!isAnyReported) {
    if (*status == BatteryStatus::full || *status == BatteryStatus::notCharging) {
      return true;
    }
    if (*status == BatteryStatus::unknown) {
      return std::nullopt;
    }
  }
  return false;
}

std::optional<double> PowerSupplySource::packMicrovolts(Battery& pack) {
  // No battery has no voltage: 0 is a gauge with nothing to tell yet (as while it starts up), and
  // would make the battery's power 0 W. The range check leaves it out.
  if (const auto microvolts = files.integer(pack, "voltage_now", kBatteryMicrovolts)) {
    return static_cast<double>(*microvolts);
  }
  // Without a voltage, power over current gives it.
  const auto power = files.integer(pack, "power_now", kBatteryMicrowatts);
  if (!power) {
    return std::nullopt;
  }
  const auto current = files.integer(pack, "current_now", kBatteryMicroamperes);
  if (!current || *current == 0) {
    return std::nullopt;
  }
  const double microvolts =
      std::abs(static_cast<double>(*power)) / std::abs(static_cast<double>(*current)) * 1e6;
  if (microvolts < static_cast<double>(kBatteryMicrovolts.lowest) ||
      microvolts > static_cast<double>(kBatteryMicrovolts.highest)) {
    return std::nullopt;
  }
  return microvolts;
}

std::optional<double> PowerSupplySource::directCurrentMicroamperes(Battery& pack) {
  const auto current = files.integer(pack, "current_now", kBatteryMicroamperes);
  if (!current) {
    return std::nullopt;
  }
  return std::abs(static_cast<double>(*current));
}

std::optional<double> PowerSupplySource::powerCurrentMicroamperes(Battery& pack) {
  const auto power = files.integer(pack, "power_now", kBatteryMicrowatts);
  if (!power) {
    return std::nullopt;
  }
  if (*power == 0) {
    return 0.0;
  }
  const auto microvolts = files.integer(pack, "voltage_now", kBatteryMicrovolts);
  if (!microvolts) {
    return std::nullopt;
  }
  const double microamperes =
      std::abs(static_cast<double>(*power)) / static_cast<double>(*microvolts) * 1e6;
  if (microamperes > static_cast<double>(kBatteryMicroamperes.highest)) {
    return std::nullopt;
  }
  return microamperes;
}

std::optional<double> PowerSupplySource::currentMagnitudeMicroamperes(Battery& pack) {
  // The attribute found at start first; the other only when that one fails, as after a battery
  // of another kind was put in.
  if (pack.isPowerBattery) {
    if (auto current = powerCurrentMicroamperes(pack)) {
      return current;
    }
    return directCurrentMicroamperes(pack);
  }
  if (auto current = directCurrentMicroamperes(pack)) {
    return current;
  }
  return powerCurrentMicroamperes(pack);
}

std::optional<std::int64_t> PowerSupplySource::packMilliamperes(Battery& pack) {
  const auto magnitude = currentMagnitudeMicroamperes(pack);
  if (!magnitude) {
    return std::nullopt;
  }
  // Each factor within its range can still make more power than a battery gives.
  if (const auto microvolts = files.integer(pack, "voltage_now", kBatteryMicrovolts);
      microvolts && *magnitude * static_cast<double>(*microvolts) / 1e6 >
                        static_cast<double>(kBatteryMicrowatts.highest)) {
    return std::nullopt;
  }
  const auto milliamperes = nearestInteger(*magnitude / 1000.0);
  if (!milliamperes || *milliamperes == 0) {
    return milliamperes;
  }
  // Some drivers report a magnitude in every state, some a negative value while discharging, some
  // a negative one while charging: only the status tells the direction.
  switch (packStatus(pack).value_or(BatteryStatus::unknown)) {
    case BatteryStatus::charging:
      return milliamperes;
    case BatteryStatus::discharging:
      return -*milliamperes;
    default:
      return std::nullopt;
  }
}

std::optional<PackFlow> PowerSupplySource::packsFlow() {
  readPacks([&](Battery& pack, PackReading& reading) {
    reading.milliamperes = packMilliamperes(pack);
    reading.microvolts = packMicrovolts(pack);
  });
  return combinedFlow(packReadings);
}

std::optional<std::int64_t> PowerSupplySource::batteryMillivolts() {
  if (Battery* pack = files.onlyPack()) {
    const auto microvolts = packMicrovolts(*pack);
    return microvolts ? nearestInteger(*microvolts / 1000.0) : std::nullopt;
  }
  if (files.presentPacks() == 0) {
    return std::nullopt;
  }
  const auto flow = packsFlow();
  return flow ? std::optional(flow->millivolts) : std::nullopt;
}

std::optional<std::int64_t> PowerSupplySource::batteryMilliamperes() {
  if (Battery* pack = files.onlyPack()) {
    return packMilliamperes(*pack);
  }
  if (files.presentPacks() == 0) {
    return std::nullopt;
  }
  const auto flow = packsFlow();
  return flow ? std::optional(flow->milliamperes) : std::nullopt;
}

std::optional<bool> PowerSupplySource::reportsContractNow(Supply& supply) {
  switch (supply.contract) {
    case Contract::never:
      return false;
    case Contract::always:
      return true;
    case Contract::byActiveType:
      break;
  }
  const auto usbType = files.text(supply, "usb_type");
  const auto types = usbType ? parseUsbTypes(*usbType) : std::nullopt;
  if (!types) {
    return std::nullopt;
  }
  return isContractNow(*types);
}

std::optional<double> PowerSupplySource::adapterInputWatts() {
  // Polls read this key: the supplies are those of the last sample's listing.
  std::optional<double> total;
  for (Supply& supply : files.adapters()) {
    if (!supply.hasVoltageAndCurrent || supply.contract == Contract::always) {
      continue;
    }
    // An offline charger's voltage_now and current_now may still hold its last measurement.
    if (!isOnline(files.integer(supply, "online")) || reportsContractNow(supply) != false) {
      continue;
    }
    // A charger that powers the machine but gives no plausible measurement leaves its share
    // unknown, and with it the whole input.
    const auto microvolts = files.integer(supply, "voltage_now", kChargerMicrovolts);
    const auto microamperes = files.integer(supply, "current_now", kChargerMicroamperes);
    if (!microvolts || !microamperes) {
      return std::nullopt;
    }
    total = total.value_or(0.0) +
            static_cast<double>(*microvolts) * static_cast<double>(*microamperes) / 1e12;
  }
  if (total && *total > kMaxInputWatts) {
    return std::nullopt;
  }
  return total;
}

std::optional<ContractRating> PowerSupplySource::adapterRating() {
  refreshSupplies();
  std::optional<ContractRating> best;
  for (Supply& supply : files.adapters()) {
    if (supply.contract == Contract::never) {
      continue;
    }
    const auto online = files.integer(supply, "online");
    if (!online || *online == 0 || reportsContractNow(supply) != true) {
      continue;
    }
    const auto microvolts = files.integer(supply, "voltage_now", kChargerMicrovolts);
    const auto microamperes = files.integer(supply, "current_now", kChargerMicroamperes);
    if (!microvolts || !microamperes || *microamperes == 0) {
      continue;
    }
    const auto watts = nearestInteger(static_cast<double>(*microvolts) *
                                      static_cast<double>(*microamperes) / 1e12);
    const auto millivolts = nearestInteger(static_cast<double>(*microvolts) / 1000.0);
    if (watts && millivolts && static_cast<double>(*watts) <= kMaxInputWatts &&
        (!best || *watts > best->watts)) {
      best = ContractRating{*watts, *millivolts};
    }
  }
  return best;
}

std::optional<double> PowerSupplySource::systemWatts() {
  if (!energyAverage) {
    return std::nullopt;
  }
  // A sample without a battery reads nothing else: it lists the supplies for the polls.
  refreshSupplies();
  // "PSTR" and "SystemLoad" of one sample are one reading of the counter.
  const auto now = clock();
  if (!systemWattsAt || !PowerSupplyFiles::isFresh(*systemWattsAt, now)) {
    systemWattsAt = now;
    lastSystemWatts = readSystemWatts();
  }
  return lastSystemWatts;
}

std::optional<double> PowerSupplySource::readSystemWatts() {
  return energyAverage->add(files.energyCount(), clock());
}

}  // namespace corvane::linuxpower
