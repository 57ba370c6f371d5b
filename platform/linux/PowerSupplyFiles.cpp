/*
 * Finds, keeps and reads the power-supply and powercap files. The constructor lists the class
 * directory and looks for the psys zone once. listSupplies() classifies each new entry once, keeps
 * the name-sorted battery and supply lists in step with the directory, and reads each pack's
 * present flag again. text() serves an attribute's last reading within kReuseWindow, otherwise it
 * reads the file it keeps open again; integer() and energyCount() parse that text.
 */
#include "platform/linux/PowerSupplyFiles.h"

#include <algorithm>

#include "platform/linux/SysfsAttribute.h"

namespace corvane::linuxpower {

namespace {

// Binary search, so the names must be sorted ascending; each string is compared as a view, without
// a copy.
bool contains(const std::vector<std::string>& sortedNames, std::string_view name) {
  return std::binary_search(
      sortedNames.begin(), sortedNames.end(), name,
      [](std::string_view left, std::string_view right) { return left < right; });
}

}  // namespace

// suppliesListedAt stays empty here, so the first refresh() lists the directory again.
PowerSupplyFiles::PowerSupplyFiles(SysfsReader& files, MonotonicClock monotonicClock,
                                   SourcePaths roots)
    : reader(files), clock(std::move(monotonicClock)), paths(std::move(roots)) {
  listSupplies();
  discoverEnergyZone();
}

std::size_t PowerSupplyFiles::presentPacks() const {
  return static_cast<std::size_t>(std::count_if(
      packs.begin(), packs.end(), [](const Battery& pack) { return pack.isPresent; }));
}

// Returns null at the second present pack, and also when none is present.
PowerSupplyFiles::Battery* PowerSupplyFiles::onlyPack() {
  Battery* found = nullptr;
  for (Battery& pack : packs) {
    if (pack.isPresent) {
      if (found != nullptr) {
        return nullptr;
      }
      found = &pack;
    }
  }
  return found;
}

PowerSupplyFiles::Classified PowerSupplyFiles::classify(const std::string& name) {
  Classified result;
  result.supply.name = name;
  result.supply.directory = paths.powerSupplyRoot + "/" + name;
  const std::string& directory = result.supply.directory;
  const auto typeText = reader.readAttribute(directory + "/type");
  const auto type = typeText ? parseText(*typeText) : std::nullopt;
  // An unknown entry is not recorded in knownEntries, so it is classified again at the next
  // listing.
  if (!type) {
    result.kind = Kind::unknown;
    return result;
  }
  const bool isBattery = *type == "Battery";
  if (!isBattery && !isPowerSourceType(*type)) {
    // Any other type leaves the kind as `other`, which is recorded, so the entry is never looked
    // at again.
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
      // A `present` file that can't be read or parsed counts as present; only a reading of 0 marks
      // the pack absent.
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
  // contractOf() gets USB types only when the directory lists usb_type.
  result.supply.contract = contractOf(*type, usbTypes);
  result.supply.hasVoltageAndCurrent =
      contains(entries, "voltage_now") && contains(entries, "current_now");
  return result;
}

void PowerSupplyFiles::discoverEnergyZone() {
  const auto zones = reader.listDirectory(paths.powercapRoot);
  // The first psys zone with a readable integer counter wins, and its wrap range may stay empty;
  // this runs only at construction, so a zone that appears later is never found.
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
    energyRange = range ? parseInteger(*range) : std::nullopt;
    return;
  }
}

void PowerSupplyFiles::refresh() {
  const auto now = clock();
  // Listed at t, a refresh at t+15 ms returns at once, and one at t+20 ms lists again.
  if (suppliesListedAt && isFresh(*suppliesListedAt, now)) {
    return;
  }
  suppliesListedAt = now;
  listSupplies();
}

void PowerSupplyFiles::listSupplies() {
  const auto names = reader.listDirectory(paths.powerSupplyRoot);
  // An unlistable directory keeps every pack and supply as it was.
  if (!names) {
    return;
  }
  // Entries no longer listed leave all three collections, so one that comes back is classified
  // afresh.
  std::erase_if(supplies, [&](const Supply& supply) { return !contains(*names, supply.name); });
  std::erase_if(packs, [&](Battery& pack) { return !contains(*names, pack.name); });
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
      supplies.push_back(std::move(found.supply));
    } else if (found.kind == Kind::battery) {
      Battery pack;
      pack.name = name;
      pack.directory = std::move(found.supply.directory);
      // Decided once, from the files listed when the pack was found.
      pack.isPowerBattery = !found.hasCurrentNow && found.hasPowerNow;
      pack.hasPresent = found.hasPresent;
      pack.isPresent = found.isPresent;
      packs.push_back(std::move(pack));
    }
  }
  std::sort(supplies.begin(), supplies.end(),
            [](const Supply& left, const Supply& right) { return left.name < right.name; });
  // Erasing, appending and sorting move elements, so a Battery or Supply reference or an
  // onlyPack() pointer must not be held across a listing.
  std::sort(packs.begin(), packs.end(),
            [](const Battery& left, const Battery& right) { return left.name < right.name; });
  // A pack taken out of a slot that stays (present 0), or put back in.
  for (Battery& pack : packs) {
    if (pack.hasPresent) {
      // Read through the kept file, so a reading under kReuseWindow old may be served; a pack
      // found in this listing reads it a second time here.
      const auto present = integer(pack, "present");
      pack.isPresent = !present || *present != 0;
    }
  }
}

// Each attribute is kept open from its first read and read from its start with one pread (sysfs
// makes the value afresh), so a poll costs one system call per attribute and no allocation.
std::optional<std::string_view> PowerSupplyFiles::text(KeptAttribute& attribute,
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
  // Only the first read opens the file, and later reads reuse it; the view stays valid until this
  // attribute's next read.
  attribute.text = attribute.file->read();
  attribute.readAt = now;
  return attribute.text;
}

std::optional<std::int64_t> PowerSupplyFiles::integer(KeptSupply& supply, AttributeName name,
                                                      Range range) {
  const auto attribute = text(supply, name);
  const auto value = attribute ? parseInteger(*attribute) : std::nullopt;
  // A value out of range is empty, not clamped: "4294967295" checked against kBatteryMicroamperes
  // reads as no value.
  return value && range.contains(*value) ? value : std::nullopt;
}

std::optional<std::int64_t> PowerSupplyFiles::energyCount() {
  if (!energyZone) {
    return std::nullopt;
  }
  // Kept apart from the supplies, under the same freshness rule; no range check applies.
  const auto count = text(energyCounter, *energyZone, "energy_uj");
  return count ? parseInteger(*count) : std::nullopt;
}

}  // namespace corvane::linuxpower
