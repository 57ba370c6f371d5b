#pragma once

// A machine for the tests: a sysfs tree the test can change while the stand-in
// reads it, the recording reader, the fake clock, and the stand-in itself.

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/linux/LinuxIOKit.h"
#include "tests/support/SysfsTrees.h"

namespace corvane::linuxpower::testing {

// The recordings of tests/fixtures/linux-sysfs.
inline constexpr const char* kThinkPad =
    "linux-sysfs/"
    "linux-sysfs-and-uevent_thinkpad-2batt-00HW022_BAT0_charging-and-discharging_xmobar-315.txt";
inline constexpr const char* kXps13Ucsi =
    "linux-sysfs/"
    "linux-sysfs-grep_dell-xps13_ucsi-source-psy-USBC000-001_offline_linux-usb-2023-11.txt";
inline constexpr const char* kAsahi =
    "linux-sysfs/"
    "linux-sysfs-trace_macbookpro18-3-m1pro-asahi_macsmc-battery_charging_asahi-linux-522.txt";
inline constexpr const char* kAc0Charging =
    "linux-sysfs/linux-udev_AC0-mains-online_BAT0-charging-energy_tlp-537.txt";
inline constexpr const char* kXps15Discharging =
    "linux-sysfs/linux-udev_dell-xps15-9550_BAT0-discharging_AC-offline_tlp-362.txt";
inline constexpr const char* kGpdPocket =
    "linux-sysfs/linux-udev_gpd-pocket_usb-charger-bq24190_max170xx-battery_tlp-320.txt";
inline constexpr const char* kChromebookUcsi =
    "linux-sysfs/"
    "linux-uevent_chromebook-cros-ec-ucsi_usb-pd-pps-67W-charger_before-after-fix_linux-commit-"
    "6811e0a.txt";
inline constexpr const char* kDellDischarging =
    "linux-sysfs/linux-uevent_dell-laptop-M7R9677_BAT0_discharging_cnx-pr31.txt";
inline constexpr const char* kDellCharging =
    "linux-sysfs/linux-uevent_dell-laptop-PN1VN08_BAT0_charging_fastfetch-118.txt";
inline constexpr const char* kXps15Full =
    "linux-sysfs/linux-uevent_dell-xps15_BAT1_full-no-power_now_i3pystatus-221.txt";

// The machine state a recording shows, with the attributes it does not show added.
[[nodiscard]] MachineState recordedState(const char* fixture, std::size_t index = 0,
                                         const Supplies& supplements = {});

class LinuxMachine {
 public:
  explicit LinuxMachine(const MachineState& state, Layout treeLayout = Layout::linksIntoDevices);

  // Builds the stand-in over the tree as it is now.
  LinuxIOKit& start();
  [[nodiscard]] LinuxIOKit& stand() { return *standIn; }
  [[nodiscard]] SourcePaths paths() const;

  // Changes to the tree: an attribute's whole content (no newline added), one with the kernel's
  // newline, a directory in its place, its removal; whole supplies and energy-counter zones.
  void writeRaw(const std::string& supply, const std::string& attribute,
                const std::string& content) const;
  void set(const std::string& supply, const std::string& attribute, const std::string& value) const;
  void makeDirectory(const std::string& supply, const std::string& attribute) const;
  void remove(const std::string& supply, const std::string& attribute) const;
  void addSupply(const std::string& supply, const Attributes& attributes) const;
  void removeSupply(const std::string& supply) const;
  void setZone(const std::string& zone, const Attributes& attributes) const;
  // The path of a supply's attribute as the stand-in reads it.
  [[nodiscard]] std::string attributePath(const std::string& supply,
                                          const std::string& attribute) const;

  TemporaryTree tree;
  RecordingSysfsReader reader;
  FakeClock clock;

 private:
  [[nodiscard]] std::string supplyDirectory(const std::string& supply) const;

  Layout layout;
  std::string root;
  std::unique_ptr<LinuxIOKit> standIn;
};

// One change to a supply's attribute, for tables of trees.
inline constexpr const char* kMissing = "<missing>";
inline constexpr const char* kDirectory = "<directory>";
inline constexpr const char* kRefused = "<unreadable>";

struct Change {
  std::string supply;
  std::string attribute;
  // Raw content (with the newline, if any), or one of the markers above.
  std::string content;
};

void apply(LinuxMachine& machine, const Change& change);

// Dell M7R9677: charge units, current_now as a positive magnitude, Discharging, 98 %, 12.6 V.
[[nodiscard]] MachineState dellDischarging();
// AC0 Mains online, BAT0 in energy units charging at 5.46 W, 11.4 V.
[[nodiscard]] MachineState ac0Charging();
// Dell PN1VN08: Charging, 413 mA at 12.729 V, 98 %.
[[nodiscard]] MachineState dellCharging();

// The platform energy counter's range in the zones below.
inline constexpr std::int64_t kEnergyRange = 262143328850;

// A psys zone beside a package zone, so that a machine without battery has an SMC.
LinuxMachine& withEnergyCounter(LinuxMachine& machine, std::int64_t microjoules);

// The battery readings the registry entry serves, read as one request each would.
struct BatteryReadings {
  std::optional<std::int64_t> level;
  std::optional<BatteryStatus> status;
  std::optional<bool> isExternal;
  std::optional<std::int64_t> millivolts;
  std::optional<std::int64_t> milliamperes;

  friend bool operator==(const BatteryReadings&, const BatteryReadings&) = default;
};

void PrintTo(const BatteryReadings& readings, std::ostream* out);

// A source made over the tree as it is now.
[[nodiscard]] BatteryReadings readBattery(LinuxMachine& machine);

}  // namespace corvane::linuxpower::testing
