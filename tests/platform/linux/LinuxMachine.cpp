#include "tests/platform/linux/LinuxMachine.h"

namespace corvane::linuxpower::testing {

MachineState recordedState(const char* fixture, std::size_t index, const Supplies& supplements) {
  MachineState state = statesFromRecording(readFixture(fixture)).at(index);
  for (const auto& [supply, attributes] : supplements) {
    for (const auto& [attribute, value] : attributes) {
      state.supplies[supply][attribute] = value;
    }
  }
  return state;
}

LinuxMachine::LinuxMachine(const MachineState& state, Layout layout) : layout(layout) {
  root = writeState(tree, state, layout);
}

LinuxIOKit& LinuxMachine::start(SourceTiming timing) {
  standIn = makeLinuxIOKit(
      {.reader = &reader, .clock = clock.function(), .paths = paths(), .timing = timing});
  return *standIn;
}

SourcePaths LinuxMachine::paths() const {
  return {root, tree.path() + "/class/powercap"};
}

std::string LinuxMachine::supplyDirectory(const std::string& supply) const {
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
  remove(supply, attribute);
  tree.makeDirectory(supplyDirectory(supply) + "/" + attribute);
}

void LinuxMachine::remove(const std::string& supply, const std::string& attribute) const {
  tree.remove(supplyDirectory(supply) + "/" + attribute);
}

void LinuxMachine::addSupply(const std::string& supply, const Attributes& attributes) const {
  MachineState state;
  state.supplies[supply] = attributes;
  writeState(tree, state, layout);
}

void LinuxMachine::removeSupply(const std::string& supply) const {
  tree.remove("class/power_supply/" + supply);
  tree.remove(supplyDirectory(supply));
}

void LinuxMachine::setZone(const std::string& zone, const Attributes& attributes) const {
  for (const auto& [attribute, value] : attributes) {
    tree.writeFile("class/powercap/" + zone + "/" + attribute, value + "\n");
  }
}

void apply(LinuxMachine& machine, const Change& change) {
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

}  // namespace corvane::linuxpower::testing
