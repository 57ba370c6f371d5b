/*
 * Emulates the hardware of a Mac laptop for tests: an SMC whose keys report adjustable readings,
 * and a battery registry entry with editable properties, both added as services to an emulated
 * kernel. BatteryEntry keeps its properties in insertion order in a vector of slots and indexes
 * them by name in a map. Removal leaves an empty slot behind until compact rebuilds the vector and
 * the map.
 */
#include "platform/sim/EmulatedMacBook.h"

#include <utility>

namespace corvane::sim {

std::optional<iokit::PropertyValue> BatteryEntry::property(std::string_view name) {
  const auto found = positions.find(name);
  if (found == positions.end()) {
    return std::nullopt;
  }
  // The slot's value is an optional, and only a removed slot holds none; names in positions always
  // point at slots with values.
  return slots[found->second].value;
}

void BatteryEntry::set(std::string_view name, iokit::PropertyValue value) {
  if (const auto found = positions.find(name); found != positions.end()) {
    slots[found->second].value = std::move(value);
    return;
  }
  // A new name, or one that was removed, is appended, so properties keeps the order in which names
  // were first set.
  positions.emplace(std::string(name), slots.size());
  slots.push_back({std::string(name), std::move(value)});
}

void BatteryEntry::remove(std::string_view name) {
  const auto found = positions.find(name);
  if (found == positions.end()) {
    return;
  }
  // The slot stays as an empty placeholder so other positions remain valid; compaction starts once
  // live names are fewer than half the slots, such as 4 of 10.
  slots[found->second].value.reset();
  positions.erase(found);
  if (positions.size() < slots.size() / 2) {
    compact();
  }
}

void BatteryEntry::replaceAll(iokit::PropertyDictionary properties) {
  slots.clear();
  positions.clear();
  for (iokit::PropertyEntry& entry : properties) {
    // With a repeated key, the first entry's value is kept and later ones are skipped.
    if (!positions.contains(entry.key)) {
      set(entry.key, std::move(entry.value));
    }
  }
}

iokit::PropertyDictionary BatteryEntry::properties() const {
  iokit::PropertyDictionary result;
  result.reserve(positions.size());
  for (const Slot& slot : slots) {
    if (slot.value) {
      result.push_back({slot.name, *slot.value});
    }
  }
  return result;
}

void BatteryEntry::compact() {
  // Drops the empty slots and then rewrites every index, since erasing shifts the later slots
  // forward.
  std::erase_if(slots, [](const Slot& slot) { return !slot.value; });
  for (std::size_t index = 0; index < slots.size(); ++index) {
    positions[slots[index].name] = index;
  }
}

foundation::PlatformWords EmulatedMacBook::words() {
  return foundation::PlatformWords{
      .computer = std::string(foundation::localizableText("Mac")),
      .moveByHand = std::string(foundation::localizableText(
          "Drag Corvane to the Applications folder in Finder, then open it from there.")),
  };
}

EmulatedMacBook::EmulatedMacBook(Hardware hardware) {
  for (Reading& reading : readings) {
    const bool isPower = reading.key == kSystemPowerKey || reading.key == kAdapterPowerKey;
    const bool isVoltage = reading.key == kBatteryVoltageKey;
    // Each SMC key reads through a pointer into its reading, so a later setReading changes what
    // the key reports without registering it again.
    std::optional<double>* value = &reading.value;
    smcClient.setKey(reading.key, {.dataType = isPower     ? "flt "
                                               : isVoltage ? "ui16"
                                                           : "si16",
                                   .dataSize = isPower ? 4u : 2u,
                                   .value = [value] { return *value; }});
  }

  // Without hasSmc there is no AppleSMC service at all; with isSmcOpenFailing the service exists
  // but has no user client.
  if (hardware.hasSmc) {
    // A service without a user client is one that can't be opened.
    kernel.addService("AppleSMC", nullptr, hardware.isSmcOpenFailing ? nullptr : &smcClient);
  }
  if (hardware.hasBattery) {
    kernel.addService("AppleSmartBattery", &batteryEntry, nullptr);
  }
}

void EmulatedMacBook::setReading(std::string_view key, std::optional<double> value) {
  // A key that matches no reading changes nothing.
  for (Reading& reading : readings) {
    if (reading.key == key) {
      reading.value = value;
    }
  }
}

std::optional<double> EmulatedMacBook::reading(std::string_view key) const {
  for (const Reading& reading : readings) {
    if (reading.key == key) {
      // An unset reading and an unknown key both give an empty result.
      return reading.value;
    }
  }
  return std::nullopt;
}

}  // namespace corvane::sim
