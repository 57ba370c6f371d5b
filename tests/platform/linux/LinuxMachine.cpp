#include "tests/platform/linux/LinuxMachine.h"

#include "tests/support/Fixtures.h"

namespace corvane::linuxpower::testing {

// Takes the state at index from the parsed recording (at() throws when there are fewer states) and
// overlays each supplement, creating the supply if the recording lacks it and replacing values it
// already has.
MachineState recordedState(const char* fixture, std::size_t index, const Supplies& supplements) {
  MachineState state = statesFromRecording(corvane::testing::readFixture(fixture)).at(index);
  for (const auto& [supply, attributes] : supplements) {
    for (const auto& [attribute, value] : attributes) {
      state.supplies[supply][attribute] = value;
    }
  }
  return state;
}

// The root kept here is what attributePath builds on; the edit methods instead pass tree-relative
// paths from supplyDirectory.
LinuxMachine::LinuxMachine(const MachineState& state, Layout treeLayout) : layout(treeLayout) {
  root = writeState(tree, state, layout);
}

LinuxIOKit& LinuxMachine::start() {
  standIn = makeLinuxIOKit({.reader = &reader, .clock = clock.function(), .paths = paths()});
  return *standIn;
}

SourcePaths LinuxMachine::paths() const {
  // The powercap path is absolute under the tree, and it names the same directory that setZone
  // writes to with a relative path.
  return {root, tree.path() + "/class/powercap"};
}

std::string LinuxMachine::supplyDirectory(const std::string& supply) const {
  // In the linked layout the files live under devices/platform, e.g. supply AC gives
  // devices/platform/AC/power_supply/AC.
  return layout == Layout::plainDirectories
             ? "class/power_supply/" + supply
             : "devices/platform/" + supply + "/power_supply/" + supply;
}

std::string LinuxMachine::attributePath(const std::string& supply,
                                        const std::string& attribute) const {
  return root + "/" + supply + "/" + attribute;
}

void LinuxMachine::writeRaw(const std::string& supply, const std::string& attribute,
                            const std::string& content) const {
  tree.writeFile(supplyDirectory(supply) + "/" + attribute, content);
}

void LinuxMachine::set(const std::string& supply, const std::string& attribute,
                       const std::string& value) const {
  writeRaw(supply, attribute, value + "\n");
}

void LinuxMachine::makeDirectory(const std::string& supply, const std::string& attribute) const {
  // Removing first lets a directory take the place of an existing file.
  remove(supply, attribute);
  tree.makeDirectory(supplyDirectory(supply) + "/" + attribute);
}

void LinuxMachine::remove(const std::string& supply, const std::string& attribute) const {
  tree.remove(supplyDirectory(supply) + "/" + attribute);
}

void LinuxMachine::addSupply(const std::string& supply, const Attributes& attributes) const {
  MachineState state;
  state.supplies[supply] = attributes;
  // The root this returns is ignored; attributePath keeps using the one kept at construction.
  writeState(tree, state, layout);
}

void LinuxMachine::removeSupply(const std::string& supply) const {
  // Both the class entry and the device directory go, so in the linked layout neither link nor
  // target is left; in the plain layout both calls name the same path.
  tree.remove("class/power_supply/" + supply);
  tree.remove(supplyDirectory(supply));
}

void LinuxMachine::setZone(const std::string& zone, const Attributes& attributes) const {
  for (const auto& [attribute, value] : attributes) {
    tree.writeFile("class/powercap/" + zone + "/" + attribute, value + "\n");
  }
}

void apply(LinuxMachine& machine, const Change& change) {
  // Markers are compared as text, so content equal to a marker string is never written as-is;
  // kRefused leaves the file in place and only makes the reader refuse its path.
  if (change.content == kMissing) {
    machine.remove(change.supply, change.attribute);
  } else if (change.content == kDirectory) {
    machine.makeDirectory(change.supply, change.attribute);
  } else if (change.content == kRefused) {
    machine.reader.refused.insert(machine.attributePath(change.supply, change.attribute));
  } else {
    machine.writeRaw(change.supply, change.attribute, change.content);
  }
}

MachineState dellDischarging() {
  return recordedState(kDellDischarging, 0, {{"BAT0", {{"type", "Battery"}}}});
}

MachineState ac0Charging() {
  return recordedState(kAc0Charging);
}

MachineState dellCharging() {
  return recordedState(kDellCharging);
}

LinuxMachine& withEnergyCounter(LinuxMachine& machine, std::int64_t microjoules) {
  machine.setZone("intel-rapl:0", {{"name", "package-0"}, {"energy_uj", "5"}});
  machine.setZone("intel-rapl:1", {{"name", "psys"},
                                   {"energy_uj", std::to_string(microjoules)},
                                   {"max_energy_range_uj", std::to_string(kEnergyRange)}});
  return machine;
}

void PrintTo(const BatteryReadings& readings, std::ostream* out) {
  // Generic over the five optional types: a status prints as its underlying number and a bool as 0
  // or 1, and an empty one prints absent rather than 0.
  auto print = [out](const char* name, auto value) {
    *out << name << "=";
    if (value) {
      *out << static_cast<std::int64_t>(*value);
    } else {
      *out << "absent";
    }
    *out << " ";
  };
  print("level", readings.level);
  print("status", readings.status);
  print("external", readings.isExternal);
  print("mV", readings.millivolts);
  print("mA", readings.milliamperes);
}

BatteryReadings readBattery(LinuxMachine& machine) {
  // A new source per call, so nothing read earlier carries into the result.
  PowerSupplySource source(machine.reader, machine.clock.function(), machine.paths());
  return {source.batteryLevel(), source.batteryStatus(), source.isExternalPowerConnected(),
          source.batteryMillivolts(), source.batteryMilliamperes()};
}

}  // namespace corvane::linuxpower::testing
