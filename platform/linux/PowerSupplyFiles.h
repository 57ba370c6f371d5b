#pragma once

// The files the power readings come from: the system battery packs and the supplies that can
// power the machine in the kernel's power-supply class, and the platform's psys energy counter.
// What exists is found at construction; refresh() lists the class directory again, at most once
// per kReuseWindow, so that a supply plugged in is found and one gone is dropped, while the
// supplies already found are never looked for again between two listings (a supply gone fails its
// reads at once). Each attribute read again and again is kept open from its first read and read
// with one system call and no allocation; a value read less than kReuseWindow ago is served again,
// anything older is read afresh. What the values mean is the reader's (PowerSupplySource.h): this
// room only finds, keeps and reads text and integers. Reads through `SysfsReader` only.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/ChargerContract.h"
#include "platform/linux/PhysicalLimits.h"
#include "platform/linux/SysfsReader.h"

namespace corvane::linuxpower {

// Monotonic time for the energy averages and the freshness of readings.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct SourcePaths {
  std::string powerSupplyRoot = "/sys/class/power_supply";
  std::string powercapRoot = "/sys/class/powercap";
};

// A value read less than this long ago is served again: the readings of one sample, taken within
// a few milliseconds, so agree with each other and read each file once, while polls 50 ms apart
// never see a value from before they started.
inline constexpr std::chrono::steady_clock::duration kReuseWindow = std::chrono::milliseconds(20);

// The attributes of a supply that are read again and again, each kept open after its first read.
inline constexpr std::array<std::string_view, 14> kKeptAttributes = {
    "present",
    "capacity",
    "energy_now",
    "energy_full",
    "charge_now",
    "charge_full",
    "status",
    "voltage_now",
    "current_now",
    "power_now",
    "online",
    "usb_type",
    "charge_control_start_threshold",
    "charge_control_end_threshold"};

// Naming an attribute that is not in the list above does not compile.
void notAKeptAttribute();

// One of kKeptAttributes, found when the program is compiled.
class AttributeName {
 public:
  // Implicit, so that a reading names its attribute as a literal.
  consteval AttributeName(const char* name) : position(positionOf(name)) {}

  [[nodiscard]] constexpr std::size_t index() const { return position; }
  [[nodiscard]] constexpr std::string_view text() const { return kKeptAttributes[position]; }

 private:
  static consteval std::size_t positionOf(std::string_view name) {
    for (std::size_t index = 0; index < kKeptAttributes.size(); ++index) {
      if (kKeptAttributes[index] == name) {
        return index;
      }
    }
    notAKeptAttribute();
    return 0;
  }

  std::size_t position;
};

class PowerSupplyFiles {
 public:
  // An attribute kept open, and its last reading.
  struct KeptAttribute {
    // Null until the first read.
    std::unique_ptr<SysfsFile> file;
    std::optional<std::chrono::steady_clock::time_point> readAt;
    // Into the file's buffer, valid until its next read.
    std::optional<std::string_view> text;
  };
  // A supply's directory and its kept attributes, by AttributeName::index().
  struct KeptSupply {
    std::string name;
    std::string directory;
    std::array<KeptAttribute, kKeptAttributes.size()> kept{};
  };
  // A supply that can power the machine, with what its type and its files told when it was found.
  struct Supply : KeptSupply {
    Contract contract = Contract::never;
    bool hasVoltageAndCurrent = false;
  };
  // A system battery pack.
  struct Battery : KeptSupply {
    // Reports energy and power rather than charge and current.
    bool isPowerBattery = false;
    bool hasPresent = false;
    // Read again at each listing: a pack taken out of a slot that stays reads `present` 0.
    bool isPresent = true;
  };

  // Lists what exists now; reads through `files` only, for its whole life. `files` must outlive
  // this object.
  PowerSupplyFiles(SysfsReader& files, MonotonicClock monotonicClock, SourcePaths roots = {});

  // Whether `readAt` is less than kReuseWindow before `now`.
  [[nodiscard]] static bool isFresh(std::chrono::steady_clock::time_point readAt,
                                    std::chrono::steady_clock::time_point now) {
    return now - readAt < kReuseWindow;
  }

  // Lists the class directory again unless it was listed less than kReuseWindow ago. A directory
  // that can't be listed leaves the supplies as they were.
  void refresh();

  // Every system battery pack found, present or not, sorted by name.
  [[nodiscard]] std::vector<Battery>& batteries() { return packs; }
  [[nodiscard]] const std::vector<Battery>& batteries() const { return packs; }
  // The supplies that can power the machine (not Device-scoped), sorted by name.
  [[nodiscard]] std::vector<Supply>& adapters() { return supplies; }
  [[nodiscard]] const std::vector<Supply>& adapters() const { return supplies; }
  [[nodiscard]] std::size_t presentPacks() const;
  // The pack when exactly one is present; null otherwise.
  [[nodiscard]] Battery* onlyPack();

  // The attribute's text: the last reading while fresh, else read now. Empty when unreadable.
  [[nodiscard]] std::optional<std::string_view> text(KeptSupply& supply, AttributeName name) {
    return text(supply.kept[name.index()], supply.directory, name.text());
  }
  // The attribute as an integer, read as text() reads it; empty when unreadable, not an integer
  // or outside `range`.
  [[nodiscard]] std::optional<std::int64_t> integer(KeptSupply& supply, AttributeName name,
                                                    Range range = kAnyInteger);

  // A psys zone whose counter was readable at construction was found.
  [[nodiscard]] bool hasEnergyCounter() const { return energyZone.has_value(); }
  // The counter's range before it wraps, as read at construction; empty when unreadable.
  [[nodiscard]] std::optional<std::int64_t> energyCounterRange() const { return energyRange; }
  // The counter in microjoules, read as text() reads an attribute; empty when unreadable or when
  // no zone was found.
  [[nodiscard]] std::optional<std::int64_t> energyCount();

 private:
  // `unknown`: the type could not be read (not created yet, or torn), so it is looked at again at
  // the next listing.
  enum class Kind : std::uint8_t { battery, adapter, other, unknown };
  struct Classified {
    Kind kind = Kind::other;
    Supply supply;
    bool isPresent = true;
    bool hasPresent = false;
    bool hasCurrentNow = false;
    bool hasPowerNow = false;
  };
  [[nodiscard]] Classified classify(const std::string& name);
  void discoverEnergyZone();
  void listSupplies();
  [[nodiscard]] std::optional<std::string_view> text(KeptAttribute& attribute,
                                                     std::string_view directory,
                                                     std::string_view file);

  SysfsReader& reader;
  MonotonicClock clock;
  SourcePaths paths;

  // Every system battery entry, sorted by name.
  std::vector<Battery> packs;
  // Sorted by name.
  std::vector<Supply> supplies;
  // Every entry of the class directory already classified, so each is looked at once.
  std::map<std::string, Kind> knownEntries;
  std::optional<std::string> energyZone;
  std::optional<std::int64_t> energyRange;
  KeptAttribute energyCounter;
  std::optional<std::chrono::steady_clock::time_point> suppliesListedAt;
};

}  // namespace corvane::linuxpower
