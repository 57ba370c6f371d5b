#pragma once

// Test support: the machine states of the recorded fixtures as sysfs trees on
// disk, a reader that records (and can refuse) what it opens, and a clock the
// test moves by hand.

#include <chrono>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/PowerSupplySource.h"
#include "platform/linux/SysfsReader.h"

namespace corvane::linuxpower::testing {

// Attribute name → text as the recording shows it (without the kernel's trailing newline).
using Attributes = std::map<std::string, std::string>;
// Supply name → its attributes.
using Supplies = std::map<std::string, Attributes>;

struct MachineState {
  Supplies supplies;
  // Supply name → entries the recording shows as directories ("device", "power", ...).
  std::map<std::string, std::set<std::string>> directories;
};

// The machine states a recording shows, in order. Understands `cat` dumps of attribute files,
// `grep .` and `tlp-stat --psup` output (path:value, with mail-wrapped continuation lines), uevent
// text and udev events (POWER_SUPPLY_*), quoted ("> ") or not. A new state starts at an excerpt
// separator or where a supply's uevent is given a second time; lines cut short are skipped.
[[nodiscard]] std::vector<MachineState> statesFromRecording(std::string_view text);

// One row of a table whose header names attributes ("current_now(uA)"), for `supply`.
[[nodiscard]] MachineState stateFromTraceRow(std::string_view text, std::size_t row,
                                             const std::string& supply);

// A directory of its own under the system's temporary directory, removed with everything in it.
class TemporaryTree {
 public:
  TemporaryTree();
  ~TemporaryTree();
  TemporaryTree(const TemporaryTree&) = delete;
  TemporaryTree& operator=(const TemporaryTree&) = delete;

  [[nodiscard]] const std::string& path() const { return root; }
  // Paths are relative to the tree; parents are created.
  void writeFile(const std::string& relative, std::string_view content) const;
  void makeDirectory(const std::string& relative) const;
  void makeSymlink(const std::string& relative, const std::string& target) const;
  void remove(const std::string& relative) const;

 private:
  std::string root;
};

enum class Layout {
  // <tree>/class/power_supply/<name>/<attribute>
  plainDirectories,
  // As the kernel lays it out: <tree>/class/power_supply/<name> is a relative symbolic link to
  // <tree>/devices/platform/<name>/power_supply/<name>.
  linksIntoDevices,
};

// Writes the state under `tree` (each attribute with the kernel's trailing newline) and returns
// the power-supply class directory. The powercap class directory is <tree>/class/powercap.
std::string writeState(const TemporaryTree& tree, const MachineState& state, Layout layout);

// Reads through the real file system, records every path it reads and fails those it is told to,
// as a file without read permission fails (tests run as root, which ignores permissions).
class RecordingSysfsReader final : public SysfsReader {
 public:
  std::unique_ptr<SysfsFile> openAttribute(const std::string& path) override;
  std::optional<std::string> readAttribute(const std::string& path) override;
  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override;

  // Attribute reads (whole, or of a kept file) and directory listings, in order.
  std::vector<std::string> opened;
  std::set<std::string> refused;
  // Attributes the reader was asked to keep open.
  std::size_t keptFiles = 0;

  // The paths opened since the last clear(), relative to `prefix` where they start with it.
  [[nodiscard]] std::vector<std::string> openedUnder(const std::string& prefix) const;
  void clear() { opened.clear(); }

 private:
  FileSysfsReader files;
};

// Time that moves only when the test says so.
class FakeClock {
 public:
  [[nodiscard]] MonotonicClock function() {
    return [this] { return now; };
  }
  void advance(std::chrono::steady_clock::duration step) { now += step; }

  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
};

}  // namespace corvane::linuxpower::testing
