#pragma once

// The power side of an emulated Apple-silicon MacBook: an "AppleSMC" service
// answering through the user-space SMC user client, and an "AppleSmartBattery"
// registry entry, both on a user-space IOKit. A test or a script sets the
// readings; the program reads them through its own SMC client and registry
// reader, exactly as on the real machine.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Foundation.h"
#include "platform/IOKit.h"
#include "platform/iokit/UserSpaceIOKit.h"
#include "platform/smc/SmcUserClient.h"

namespace corvane::sim {

// The battery's registry entry: properties as a test, a script or a recording sets them, in the
// order they were first added. Each operation takes constant time on average, whatever the
// number of properties, so that recordings and scripts of any size load in linear time.
class BatteryEntry final : public iokit::RegistryEntry {
 public:
  std::optional<iokit::PropertyValue> property(std::string_view name) override;

  // Adds a property at the end, or replaces its value where it stands; any kind of value, so a
  // test can give one the wrong kind.
  void set(std::string_view name, iokit::PropertyValue value);
  // A property set again after its removal goes to the end.
  void remove(std::string_view name);
  // Replaces every property, for instance with a recording's; a key given twice keeps its first
  // value.
  void replaceAll(iokit::PropertyDictionary properties);
  // Every property, in order.
  [[nodiscard]] iokit::PropertyDictionary properties() const;

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };

  // Removal leaves an empty slot behind, so that the others keep their places; the slots are
  // compacted once half of them are empty.
  struct Slot {
    std::string name;
    std::optional<iokit::PropertyValue> value;
  };

  void compact();

  std::vector<Slot> slots;
  // The slot of each property present.
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> positions;
};

// Which services the machine has; fixed for its life, as the kernel's are for a process.
struct MacBookHardware {
  // Without it there is no "AppleSmartBattery" entry: a Mac without a battery.
  bool hasBattery = true;
  // Without it there is no "AppleSMC" service at all.
  bool hasSmc = true;
  // The "AppleSMC" service exists but opening a user client on it fails.
  bool isSmcOpenFailing = false;
};

class EmulatedMacBook {
 public:
  using Hardware = MacBookHardware;

  // The four keys served, with the data types an Apple-silicon MacBook gives them.
  static constexpr std::string_view kSystemPowerKey = "PSTR";     // "flt ", watts
  static constexpr std::string_view kAdapterPowerKey = "PDTR";    // "flt ", watts
  static constexpr std::string_view kBatteryVoltageKey = "B0AV";  // "ui16", millivolts
  static constexpr std::string_view kBatteryCurrentKey = "B0AC";  // "si16", milliamperes

  // A Mac's words for the computer and for moving an application by hand, in Finder.
  [[nodiscard]] static foundation::PlatformWords words();

  // A machine on battery power with nothing set: every key present, every reading absent.
  explicit EmulatedMacBook(Hardware hardware = {});
  EmulatedMacBook(const EmulatedMacBook&) = delete;
  EmulatedMacBook& operator=(const EmulatedMacBook&) = delete;

  // The kernel services, to build the program's meter on. Valid for this object's life.
  [[nodiscard]] iokit::IOKit& iokit() { return kernel; }
  // The user-space kernel itself, to check that every handle was released.
  [[nodiscard]] const iokit::UserSpaceIOKit& userSpaceIOKitForTesting() const { return kernel; }

  // The current reading of one of the four keys, in the key's unit; empty makes its reads
  // fail in the result byte, as a key that can't be read right now. Other names are ignored.
  void setReading(std::string_view key, std::optional<double> value);
  [[nodiscard]] std::optional<double> reading(std::string_view key) const;

  // The key table, to remove keys, change their types or make their calls fail.
  [[nodiscard]] smc::SmcUserClient& smc() { return smcClient; }
  // The battery's registry entry, to set, remove or mistype its properties.
  [[nodiscard]] BatteryEntry& battery() { return batteryEntry; }

 private:
  struct Reading {
    std::string_view key;
    std::optional<double> value;
  };

  std::array<Reading, 4> readings{{{kSystemPowerKey, std::nullopt},
                                   {kAdapterPowerKey, std::nullopt},
                                   {kBatteryVoltageKey, std::nullopt},
                                   {kBatteryCurrentKey, std::nullopt}}};

  smc::SmcUserClient smcClient;
  BatteryEntry batteryEntry;
  iokit::UserSpaceIOKit kernel;
};

}  // namespace corvane::sim
