#pragma once

// Power supplies laid out as the kernel lays them out, in a temporary folder of their own: the
// attributes of each in <tree>/devices/platform/<name>/power_supply/<name>, reached through the
// link <tree>/class/power_supply/<name>. The benchmarks build their machines with this rather than
// with the tests' trees, so that a change to the tests' support does not rebuild them.

#include <string>
#include <utility>
#include <vector>

#include "platform/linux/PowerSupplyFiles.h"

namespace corvane::bench {

// Attribute name and its text, without the kernel's trailing newline, in the order the supply's
// uevent lists them.
using Attributes = std::vector<std::pair<std::string, std::string>>;

struct Supply {
  std::string name;
  Attributes attributes;
};

class SysfsTree {
 public:
  explicit SysfsTree(const std::vector<Supply>& supplies);
  ~SysfsTree();
  SysfsTree(const SysfsTree&) = delete;
  SysfsTree& operator=(const SysfsTree&) = delete;

  [[nodiscard]] linuxpower::SourcePaths paths() const;
  // The path of a supply's attribute as the stand-in reads it, through the class folder's link.
  [[nodiscard]] std::string attributePath(const std::string& supply,
                                          const std::string& attribute) const;
  // Writes `supply`'s uevent file as the kernel fills it: its name, then each attribute.
  void writeUevent(const Supply& supply) const;

 private:
  std::string root;
};

}  // namespace corvane::bench
