/*
 * Builds a throwaway power-supply tree under a fresh temporary folder when constructed and removes
 * it when destroyed. Each supply's attribute files live in its device folder and are reached
 * through a relative link in class/power_supply, which paths() and attributePath() point into;
 * writeUevent() rewrites a supply's uevent file afterwards.
 */
#include "bench/SysfsTree.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace corvane::bench {

namespace fs = std::filesystem;

namespace {

std::string supplyFolder(const std::string& name) {
  return "devices/platform/" + name + "/power_supply/" + name;
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  if (!file) {
    throw std::runtime_error("can't write " + path.string());
  }
}

}  // namespace

SysfsTree::SysfsTree(const std::vector<Supply>& supplies) {
  std::string pattern = (fs::temp_directory_path() / "corvane-bench-XXXXXX").string();
  // mkdtemp fills in the XXXXXX of the buffer in place, so pattern then holds the folder actually
  // created.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  root = pattern;
  fs::create_directories(fs::path(root) / "class/power_supply");
  for (const Supply& supply : supplies) {
    const fs::path folder = fs::path(root) / supplyFolder(supply.name);
    fs::create_directories(folder);
    // The target is relative to class/power_supply, so "../../" climbs to the root: for "BAT0" the
    // link resolves to <root>/devices/platform/BAT0/power_supply/BAT0.
    fs::create_directory_symlink("../../" + supplyFolder(supply.name),
                                 fs::path(root) / "class/power_supply" / supply.name);
    for (const auto& [attribute, value] : supply.attributes) {
      writeFile(folder / attribute, value + "\n");
    }
  }
}

SysfsTree::~SysfsTree() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  fs::remove_all(root, ignored);
}

linuxpower::SourcePaths SysfsTree::paths() const {
  return {.powerSupplyRoot = root + "/class/power_supply",
          .powercapRoot = root + "/class/powercap"};
}

std::string SysfsTree::attributePath(const std::string& supply,
                                     const std::string& attribute) const {
  return root + "/class/power_supply/" + supply + "/" + attribute;
}

void SysfsTree::writeUevent(const Supply& supply) const {
  std::string text = "POWER_SUPPLY_NAME=" + supply.name + "\n";
  for (const auto& [attribute, value] : supply.attributes) {
    std::string key = attribute;
    // Passing unsigned char keeps toupper defined for bytes above 127.
    std::ranges::transform(key, key.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // For example, attribute "capacity" with value "71" becomes POWER_SUPPLY_CAPACITY=71.
    text += "POWER_SUPPLY_" + key + "=" + value + "\n";
  }
  writeFile(fs::path(root) / supplyFolder(supply.name) / "uevent", text);
}

}  // namespace corvane::bench
