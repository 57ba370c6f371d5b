#pragma once

// The machine's power readings from the kernel's power-supply class and the
// platform energy counter (RAPL "psys" in the powercap class), in the units
// the battery registry and the SMC keys speak: percent, millivolts,
// milliamperes (positive into the battery), watts.
//
// The system battery packs (type Battery, scope not Device, present), the
// supplies that can power the machine (Mains, USB and Wireless types, scope
// not Device) and the psys zone are found at construction. Hot plug is
// followed at sample time: the readings only a sample makes (the battery
// level, external power, the adapter rating, and the energy counter, all a
// sample without a battery reads) list the class directory again, at most
// once per reuse window (see below), so that an adapter or a pack that
// appears or vanishes is read as it is from the next sample on. Polls ("PDTR"
// and "B0AC", 20 a second) never list: they read the supplies of the last
// listing, and a supply gone since reads as absent at once. A supply whose
// type can't be read yet is looked at again at the next listing. The class
// documents Wireless (a charging receiver) beside Mains and USB and gives no
// reason to treat it otherwise; a receiver that charges a peripheral says so
// with scope Device. Every reading is taken from the files as they are: a
// battery taken out reads as absent until one is back.
//
// Several packs (an internal and a removable one) are one battery to the
// user, as desktop power managers show them: the level is their summed energy
// (else charge) over their summed full capacity, the power the sum of their
// signed powers, served as their mean voltage and the current that gives that
// sum; the status is Charging when any pack charges, Full when all are,
// Discharging when any discharges.
//
// Every value is checked against what laptop hardware can report
// (PhysicalLimits.h): one outside its range is read as absent, as an
// unreadable file is.
//
// Freshness: a value read from the kernel less than `reuseWindow` (20 ms)
// ago is served again, whatever reading asks for it and in whatever order;
// anything older is read afresh. The readings of one sample, taken within a
// few milliseconds, so agree with each other and read each file once, while
// polls 50 ms apart never see a value from before they started. The class
// directory listing and the energy counter's average follow the same rule.
//
// Cost: each attribute read again and again is kept open from its first read
// and read from its start with one pread (sysfs makes the value afresh), so a
// poll costs one system call per attribute and no allocation; a sample adds
// the listing of the class directory.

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

#include "platform/linux/PhysicalLimits.h"
#include "platform/linux/SysfsAttribute.h"
#include "platform/linux/SysfsReader.h"

namespace corvane::linuxpower {

// Monotonic time for the energy averages and the freshness of readings.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct SourcePaths {
  std::string powerSupplyRoot = "/sys/class/power_supply";
  std::string powercapRoot = "/sys/class/powercap";
};

struct SourceTiming {
  // A value read less than this long ago is served again: a sample's readings come within a few
  // milliseconds, polls 50 ms apart.
  std::chrono::steady_clock::duration reuseWindow = std::chrono::milliseconds(20);
  // The energy counter is averaged only over intervals in this range: a shorter one is mostly
  // the counter's own update step, a longer one no longer says what the machine draws now.
  std::chrono::steady_clock::duration minEnergyInterval = std::chrono::milliseconds(100);
  std::chrono::steady_clock::duration maxEnergyInterval = std::chrono::seconds(5);
};

// A USB power-delivery source's negotiated contract.
struct ContractRating {
  std::int64_t watts = 0;
  std::int64_t millivolts = 0;
};

// The attributes of a supply that are read again and again, each kept open after its first read.
inline constexpr std::array<std::string_view, 12> kKeptAttributes = {
    "present", "capacity",    "energy_now",  "energy_full", "charge_now", "charge_full",
    "status",  "voltage_now", "current_now", "power_now",   "online",     "usb_type"};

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

class PowerSupplySource {
 public:
  // Discovers what exists; reads through `reader` only, for its whole life. `reader` must outlive
  // this object.
  PowerSupplySource(SysfsReader& reader, MonotonicClock clock, SourcePaths paths = {},
                    SourceTiming timing = {});

  // Found at construction and never changed.
  // A system battery was present at construction.
  [[nodiscard]] bool hasBattery() const { return isBatteryFound; }
  [[nodiscard]] bool hasSystemEnergy() const { return energyZone.has_value(); }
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
  // no plausible measurement. Type-C and power-delivery
  // ports report their contract there, never a measurement, and are left out: those whose active
  // usb_type is C or PD*, or that list such a type when none is active. Empty when none gives a
  // value.
  [[nodiscard]] std::optional<double> adapterInputWatts();
  // The highest contract of the online Type-C and power-delivery sources, told apart as above.
  [[nodiscard]] std::optional<ContractRating> adapterRating();
  // The platform's draw in watts averaged since the previous reading of the psys counter; empty
  // on the first reading and when the interval is out of range.
  [[nodiscard]] std::optional<double> systemWatts();

 private:
  // Whether voltage_now and current_now are the negotiated contract (Type-C and power-delivery
  // ports) rather than a measurement.
  enum class Contract : std::uint8_t {
    never,
    always,
    // usb_type lists contract types beside others (a charger chip that reports [DCP] for a plain
    // charger and [PD] once it negotiated): the active type decides at each reading.
    byActiveType,
  };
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
  struct Supply : KeptSupply {
    Contract contract = Contract::never;
    bool hasVoltageAndCurrent = false;
  };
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
  struct EnergyCount {
    std::int64_t microjoules = 0;
    std::chrono::steady_clock::time_point at;
  };

  // A system battery pack.
  struct Battery : KeptSupply {
    // Reports energy and power rather than charge and current.
    bool isPowerBattery = false;
    bool hasPresent = false;
    bool isPresent = true;
  };
  // A pack's contents now and when full, in one unit.
  struct Amount {
    double now = 0.0;
    double full = 0.0;
    [[nodiscard]] double percent() const { return 100.0 * now / full; }
  };
  // What several packs serve as one.
  struct PackFlow {
    std::int64_t millivolts = 0;
    std::int64_t milliamperes = 0;
  };

  [[nodiscard]] Classified classify(const std::string& name);
  void discoverEnergyZone();
  void refreshSupplies();
  void listSupplies();
  [[nodiscard]] bool isFresh(std::chrono::steady_clock::time_point readAt,
                             std::chrono::steady_clock::time_point now) const {
    return now - readAt < timing.reuseWindow;
  }

  // The attribute's text: the last reading while fresh, else read now.
  [[nodiscard]] std::optional<std::string_view> text(KeptAttribute& attribute,
                                                     std::string_view directory,
                                                     std::string_view file);
  [[nodiscard]] std::optional<std::string_view> text(KeptSupply& supply, AttributeName name) {
    return text(supply.kept[name.index()], supply.directory, name.text());
  }
  // Empty too when the value is outside `range`.
  [[nodiscard]] std::optional<std::int64_t> integer(KeptSupply& supply, AttributeName name,
                                                    Range range = kAnyInteger);
  [[nodiscard]] std::optional<std::int64_t> packInteger(Battery& pack, AttributeName name,
                                                        Range range) {
    return integer(pack, name, range);
  }
  // Empty unless both are in range and give a level (at most a tenth over full).
  [[nodiscard]] std::optional<Amount> packAmount(Battery& pack, AttributeName now,
                                                 AttributeName full, Range range);
  [[nodiscard]] std::optional<std::int64_t> packLevel(Battery& pack);
  [[nodiscard]] std::optional<BatteryStatus> packStatus(Battery& pack);
  [[nodiscard]] std::optional<double> packMicrovolts(Battery& pack);
  // Positive into the pack; empty when the direction is unknown.
  [[nodiscard]] std::optional<std::int64_t> packMilliamperes(Battery& pack);
  [[nodiscard]] std::optional<PackFlow> packsFlow();
  // The pack when exactly one is present; null otherwise.
  [[nodiscard]] Battery* onlyPack();
  [[nodiscard]] std::size_t presentPacks() const;
  [[nodiscard]] std::optional<double> currentMagnitudeMicroamperes(Battery& pack);
  [[nodiscard]] std::optional<double> powerCurrentMicroamperes(Battery& pack);
  [[nodiscard]] std::optional<double> directCurrentMicroamperes(Battery& pack);
  [[nodiscard]] std::optional<double> readSystemWatts();
  // Empty when usb_type can't be read.
  [[nodiscard]] std::optional<bool> isContractNow(Supply& supply);

  SysfsReader& reader;
  MonotonicClock clock;
  SourcePaths paths;
  SourceTiming timing;

  bool isBatteryFound = false;
  // Every system battery entry, sorted by name.
  std::vector<Battery> batteries;
  // Sorted by name.
  std::vector<Supply> adapters;
  // Every entry of the class directory already classified, so each is looked at once.
  std::map<std::string, Kind> knownEntries;
  std::optional<std::string> energyZone;
  std::optional<std::int64_t> energyRange;

  KeptAttribute energyCount;
  std::optional<std::chrono::steady_clock::time_point> suppliesListedAt;
  std::optional<std::chrono::steady_clock::time_point> systemWattsAt;
  std::optional<double> lastSystemWatts;
  std::optional<EnergyCount> lastEnergy;
};

}  // namespace corvane::linuxpower
