#include "platform/linux/PowerSupplySource.h"

#include <algorithm>
#include <cmath>

#include "platform/linux/PhysicalLimits.h"

namespace corvane::linuxpower {

namespace {

bool contains(const std::vector<std::string>& sortedNames, std::string_view name) {
  return std::binary_search(
      sortedNames.begin(), sortedNames.end(), name,
      [](std::string_view left, std::string_view right) { return left < right; });
}

// The documented online states: 1 a fixed supply, 2 a programmable one (USB PPS).
bool isOnline(std::optional<std::int64_t> online) {
  return online && (*online == 1 || *online == 2);
}

}  // namespace

PowerSupplySource::PowerSupplySource(SysfsReader& files, MonotonicClock monotonicClock,
                                     SourcePaths roots)
    : reader(files), clock(std::move(monotonicClock)), paths(std::move(roots)) {
  listSupplies();
  isBatteryFound = presentPacks() > 0;
  discoverEnergyZone();
}

template <typename Fill>
void PowerSupplySource::readPacks(Fill fill) {
  packReadings.clear();
  for (Battery& pack : batteries) {
    if (pack.isPresent) {
      fill(pack, packReadings.emplace_back());
    }
  }
}

template <typename Fill>
void PowerSupplySource::updatePacks(Fill fill) {
  auto reading = packReadings.begin();
  for (Battery& pack : batteries) {
    if (pack.isPresent) {
      fill(pack, *reading++);
    }
  }
}

bool PowerSupplySource::hasMeasuringAdapter() const {
  return std::any_of(adapters.begin(), adapters.end(), [](const Supply& supply) {
    return supply.hasVoltageAndCurrent && supply.contract != Contract::always;
  });
}

PowerSupplySource::Classified PowerSupplySource::classify(const std::string& name) {
  Classified result;
  result.supply.name = name;
  result.supply.directory = paths.powerSupplyRoot + "/" + name;
  const std::string& directory = result.supply.directory;
  const auto typeText = reader.readAttribute(directory + "/type");
  const auto type = typeText ? parseText(*typeText) : std::nullopt;
  if (!type) {
    result.kind = Kind::unknown;
    return result;
  }
  const bool isBattery = *type == "Battery";
  if (!isBattery && !isPowerSourceType(*type)) {
    return result;
  }
  const auto entries = reader.listDirectory(directory).value_or(std::vector<std::string>{});
  if (contains(entries, "scope")) {
    const auto scope = reader.readAttribute(directory + "/scope");
    // A Device-scoped supply powers a peripheral (a mouse, a GPU's own Type-C port), not this
    // machine.
    if (scope && parseText(*scope) == "Device") {
      return result;
    }
  }
  if (isBattery) {
    result.kind = Kind::battery;
    // A battery without the attribute is present, as the class documents.
    result.hasPresent = contains(entries, "present");
    if (result.hasPresent) {
      const auto text = reader.readAttribute(directory + "/present");
      const auto present = text ? parseInteger(*text) : std::nullopt;
      result.isPresent = !present || *present != 0;
    }
    result.hasCurrentNow = contains(entries, "current_now");
    result.hasPowerNow = contains(entries, "power_now");
    return result;
  }
  result.kind = Kind::adapter;
  std::optional<UsbTypes> usbTypes;
  if (contains(entries, "usb_type")) {
    const auto text = reader.readAttribute(directory + "/usb_type");
    usbTypes = text ? parseUsbTypes(*text) : std::nullopt;
  }
  result.supply.contract = contractOf(*type, usbTypes);
  result.supply.hasVoltageAndCurrent =
      contains(entries, "voltage_now") && contains(entries, "current_now");
  return result;
}

void PowerSupplySource::discoverEnergyZone() {
  const auto zones = reader.listDirectory(paths.powercapRoot);
  for (const std::string& zone : zones.value_or(std::vector<std::string>{})) {
    const std::string directory = paths.powercapRoot + "/" + zone;
    const auto name = reader.readAttribute(directory + "/name");
    if (!name || parseText(*name) != "psys") {
      continue;
    }
    // energy_uj is readable by root only on current kernels: without it there is nothing to serve.
    const auto count = reader.readAttribute(directory + "/energy_uj");
    if (!count || !parseInteger(*count)) {
      continue;
    }
    const auto range = reader.readAttribute(directory + "/max_energy_range_uj");
    energyZone = directory;
    energyAverage.emplace(range ? parseInteger(*range) : std::nullopt);
    return;
  }
}

// Hot plug is followed at sample time: the readings only a sample makes (the battery level,
// external power, the adapter rating, and the energy counter, all a sample without a battery reads)
// list the class directory again, at most once per reuse window. Polls ("PDTR" and "B0AC", 20 a
// second) never list: they read the supplies of the last listing, and a supply gone since fails its
// reads at once.
void PowerSupplySource::refreshSupplies() {
  const auto now = clock();
  if (suppliesListedAt && isFresh(*suppliesListedAt, now)) {
    return;
  }
  suppliesListedAt = now;
  listSupplies();
}

void PowerSupplySource::listSupplies() {
  const auto names = reader.listDirectory(paths.powerSupplyRoot);
  if (!names) {
    return;
  }
  std::erase_if(adapters, [&](const Supply& supply) { return !contains(*names, supply.name); });
  std::erase_if(batteries, [&](Battery& pack) { return !contains(*names, pack.name); });
  std::erase_if(knownEntries, [&](const auto& entry) { return !contains(*names, entry.first); });
  for (const std::string& name : *names) {
    if (knownEntries.contains(name)) {
      continue;
    }
    Classified found = classify(name);
    if (found.kind != Kind::unknown) {
      knownEntries.emplace(name, found.kind);
    }
    if (found.kind == Kind::adapter) {
      adapters.push_back(std::move(found.supply));
    } else if (found.kind == Kind::battery) {
      Battery pack;
      pack.name = name;
      pack.directory = std::move(found.supply.directory);
      pack.isPowerBattery = !found.hasCurrentNow && found.hasPowerNow;
      pack.hasPresent = found.hasPresent;
      pack.isPresent = found.isPresent;
      batteries.push_back(std::move(pack));
    }
  }
  std::sort(adapters.begin(), adapters.end(),
            [](const Supply& left, const Supply& right) { return left.name < right.name; });
  std::sort(batteries.begin(), batteries.end(),
            [](const Battery& left, const Battery& right) { return left.name < right.name; });
  // A pack taken out of a slot that stays (present 0), or put back in.
  for (Battery& pack : batteries) {
    if (pack.hasPresent) {
      const auto present = integer(pack, "present");
      pack.isPresent = !present || *present != 0;
    }
  }
}

// Each attribute is kept open from its first read and read from its start with one pread (sysfs
// makes the value afresh), so a poll costs one system call per attribute and no allocation.
std::optional<std::string_view> PowerSupplySource::text(KeptAttribute& attribute,
                                                        std::string_view directory,
                                                        std::string_view file) {
  const auto now = clock();
  if (attribute.readAt && isFresh(*attribute.readAt, now)) {
    return attribute.text;
  }
  if (!attribute.file) {
    std::string path(directory);
    path += '/';
    path += file;
    attribute.file = reader.openAttribute(path);
  }
  attribute.text = attribute.file->read();
  attribute.readAt = now;
  return attribute.text;
}

std::optional<std::int64_t> PowerSupplySource::integer(KeptSupply& supply, AttributeName name,
                                                       Range range) {
  const auto attribute = text(supply, name);
  const auto value = attribute ? parseInteger(*attribute) : std::nullopt;
  return value && range.contains(*value) ? value : std::nullopt;
}

std::optional<PackAmount> PowerSupplySource::packAmount(Battery& pack, AttributeName now,
                                                        AttributeName full, Range range) {
  const auto amount = packInteger(pack, now, range);
  if (!amount) {
    return std::nullopt;
  }
  const auto whole = packInteger(pack, full, range);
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
  if (auto level = levelFromPercent(integer(pack, "capacity"))) {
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
  for (Battery& pack : batteries) {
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
  if (const auto end = integer(pack, "charge_control_end_threshold", kPercent);
      end && *end >= 1 && *end < 100) {
    return end;
  }
  if (const auto start = integer(pack, "charge_control_start_threshold", kPercent);
      start && *start >= 1 && *start < 100) {
    return start;
  }
  return std::nullopt;
}

std::optional<std::int64_t> PowerSupplySource::chargeLimit() {
  refreshSupplies();
  std::optional<std::int64_t> limit;
  for (Battery& pack : batteries) {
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
  const std::size_t packs = presentPacks();
  if (packs <= 1) {
    for (Battery& pack : batteries) {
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
  const auto status = text(pack, "status");
  return status ? parseStatus(*status) : std::nullopt;
}

std::optional<BatteryStatus> PowerSupplySource::batteryStatus() {
  readPacks([&](Battery& pack, PackReading& reading) { reading.status = packStatus(pack); });
  return combinedStatus(packReadings);
}

std::optional<bool> PowerSupplySource::isExternalPowerConnected() {
  refreshSupplies();
  bool isAnyReported = false;
  for (Supply& supply : adapters) {
    const auto online = integer(supply, "online");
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
  if (const auto microvolts = packInteger(pack, "voltage_now", kBatteryMicrovolts)) {
    return static_cast<double>(*microvolts);
  }
  // Without a voltage, power over current gives it.
  const auto power = packInteger(pack, "power_now", kBatteryMicrowatts);
  if (!power) {
    return std::nullopt;
  }
  const auto current = packInteger(pack, "current_now", kBatteryMicroamperes);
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
  const auto current = packInteger(pack, "current_now", kBatteryMicroamperes);
  if (!current) {
    return std::nullopt;
  }
  return std::abs(static_cast<double>(*current));
}

std::optional<double> PowerSupplySource::powerCurrentMicroamperes(Battery& pack) {
  const auto power = packInteger(pack, "power_now", kBatteryMicrowatts);
  if (!power) {
    return std::nullopt;
  }
  if (*power == 0) {
    return 0.0;
  }
  const auto microvolts = packInteger(pack, "voltage_now", kBatteryMicrovolts);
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
  if (const auto microvolts = packInteger(pack, "voltage_now", kBatteryMicrovolts);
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

PowerSupplySource::Battery* PowerSupplySource::onlyPack() {
  Battery* found = nullptr;
  for (Battery& pack : batteries) {
    if (pack.isPresent) {
      if (found != nullptr) {
        return nullptr;
      }
      found = &pack;
    }
  }
  return found;
}

std::size_t PowerSupplySource::presentPacks() const {
  return static_cast<std::size_t>(std::count_if(
      batteries.begin(), batteries.end(), [](const Battery& pack) { return pack.isPresent; }));
}

std::optional<std::int64_t> PowerSupplySource::batteryMillivolts() {
  if (Battery* pack = onlyPack()) {
    const auto microvolts = packMicrovolts(*pack);
    return microvolts ? nearestInteger(*microvolts / 1000.0) : std::nullopt;
  }
  if (presentPacks() == 0) {
    return std::nullopt;
  }
  const auto flow = packsFlow();
  return flow ? std::optional(flow->millivolts) : std::nullopt;
}

std::optional<std::int64_t> PowerSupplySource::batteryMilliamperes() {
  if (Battery* pack = onlyPack()) {
    return packMilliamperes(*pack);
  }
  if (presentPacks() == 0) {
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
  const auto usbType = text(supply, "usb_type");
  const auto types = usbType ? parseUsbTypes(*usbType) : std::nullopt;
  if (!types) {
    return std::nullopt;
  }
  return isContractNow(*types);
}

std::optional<double> PowerSupplySource::adapterInputWatts() {
  // Polls read this key: the supplies are those of the last sample's listing.
  std::optional<double> total;
  for (Supply& supply : adapters) {
    if (!supply.hasVoltageAndCurrent || supply.contract == Contract::always) {
      continue;
    }
    // An offline charger's voltage_now and current_now may still hold its last measurement.
    if (!isOnline(integer(supply, "online")) || reportsContractNow(supply) != false) {
      continue;
    }
    // A charger that powers the machine but gives no plausible measurement leaves its share
    // unknown, and with it the whole input.
    const auto microvolts = integer(supply, "voltage_now", kChargerMicrovolts);
    const auto microamperes = integer(supply, "current_now", kChargerMicroamperes);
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
  for (Supply& supply : adapters) {
    if (supply.contract == Contract::never) {
      continue;
    }
    const auto online = integer(supply, "online");
    if (!online || *online == 0 || reportsContractNow(supply) != true) {
      continue;
    }
    const auto microvolts = integer(supply, "voltage_now", kChargerMicrovolts);
    const auto microamperes = integer(supply, "current_now", kChargerMicroamperes);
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
  if (!energyZone) {
    return std::nullopt;
  }
  // A sample without a battery reads nothing else: it lists the supplies for the polls.
  refreshSupplies();
  // "PSTR" and "SystemLoad" of one sample are one reading of the counter.
  const auto now = clock();
  if (!systemWattsAt || !isFresh(*systemWattsAt, now)) {
    systemWattsAt = now;
    lastSystemWatts = readSystemWatts();
  }
  return lastSystemWatts;
}

std::optional<double> PowerSupplySource::readSystemWatts() {
  const auto countText = text(energyCount, *energyZone, "energy_uj");
  return energyAverage->add(countText ? parseInteger(*countText) : std::nullopt, clock());
}

}  // namespace corvane::linuxpower
