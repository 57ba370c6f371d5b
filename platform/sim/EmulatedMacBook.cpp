#include "platform/sim/EmulatedMacBook.h"

#include <utility>

namespace corvane::sim {

std::optional<iokit::PropertyValue> BatteryEntry::property(std::string_view name) {
  for (const auto& [key, value] : entries) {
    if (key == name) {
      return value;
    }
  }
  return std::nullopt;
}

void BatteryEntry::set(std::string_view name, iokit::PropertyValue value) {
  for (auto& [key, existing] : entries) {
    if (key == name) {
      existing = std::move(value);
      return;
    }
  }
  entries.push_back({std::string(name), std::move(value)});
}

void BatteryEntry::remove(std::string_view name) {
  std::erase_if(entries, [name](const auto& entry) { return entry.key == name; });
}

void BatteryEntry::replaceAll(iokit::PropertyDictionary properties) {
  entries = std::move(properties);
}

EmulatedMacBook::EmulatedMacBook(Hardware hardware) {
  for (Reading& reading : readings) {
    const bool isPower = reading.key == kSystemPowerKey || reading.key == kAdapterPowerKey;
    const bool isVoltage = reading.key == kBatteryVoltageKey;
    std::optional<double>* value = &reading.value;
    smcClient.setKey(reading.key, {.dataType = isPower     ? "flt "
                                               : isVoltage ? "ui16"
                                                           : "si16",
                                   .dataSize = isPower ? 4u : 2u,
                                   .value = [value] { return *value; }});
  }

  if (hardware.hasSmc) {
    // A service without a user client is one that can't be opened.
    kernel.addService("AppleSMC", nullptr, hardware.isSmcOpenFailing ? nullptr : &smcClient);
  }
  if (hardware.hasBattery) {
    kernel.addService("AppleSmartBattery", &batteryEntry, nullptr);
  }
}

void EmulatedMacBook::setReading(std::string_view key, std::optional<double> value) {
  for (Reading& reading : readings) {
    if (reading.key == key) {
      reading.value = value;
    }
  }
}

std::optional<double> EmulatedMacBook::reading(std::string_view key) const {
  for (const Reading& reading : readings) {
    if (reading.key == key) {
      return reading.value;
    }
  }
  return std::nullopt;
}

}  // namespace corvane::sim
