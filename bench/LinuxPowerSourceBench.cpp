// Run: corvane_linux_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
//
// One sample and one poll of the Linux stand-in over recorded machines laid out as sysfs trees
// in the temporary directory, and the two ways of reading a battery's current: its attribute
// files, or its whole uevent.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "platform/linux/LinuxIOKit.h"
#include "src/PowerMeter.h"
#include "src/SMC.h"
#include "tests/platform/linux/LinuxMachine.h"
#include "tests/platform/linux/SysfsTrees.h"

namespace corvane::linuxpower {
namespace {

using namespace std::chrono_literals;
using testing::LinuxMachine;
using testing::MachineState;

// AC0 online and BAT0 charging in energy units (power_now / voltage_now).
MachineState ac0Charging() {
  return testing::recordedState(testing::kAc0Charging);
}

// The Chromebook's USB-PD source beside the charging Dell battery: the rating is read too.
MachineState usbPdBesideDell() {
  MachineState state = testing::recordedState(testing::kChromebookUcsi, 1);
  state.supplies.merge(testing::recordedState(testing::kDellCharging).supplies);
  return state;
}

void sample(benchmark::State& state, MachineState machineState) {
  LinuxMachine machine(machineState);
  FileSysfsReader files;
  // Real files, and a clock that stands still: every sample still starts afresh.
  auto stand = makeLinuxIOKit(
      {.reader = &files, .clock = machine.clock.function(), .paths = machine.paths()});
  PowerMeter meter(stand->iokit());
  for (auto _ : state) {
    benchmark::DoNotOptimize(meter.sample());
  }
}

void poll(benchmark::State& state, MachineState machineState) {
  LinuxMachine machine(machineState);
  FileSysfsReader files;
  // Polls come 50 ms apart.
  auto now = std::chrono::steady_clock::time_point{};
  auto stand = makeLinuxIOKit(
      {.reader = &files, .clock = [&now] { return now += 50ms; }, .paths = machine.paths()});
  PowerMeter meter(stand->iokit());
  for (auto _ : state) {
    benchmark::DoNotOptimize(meter.smc->read("PDTR"));
    benchmark::DoNotOptimize(meter.smc->read("B0AC"));
  }
}

void readCurrentAndStatus(benchmark::State& state) {
  LinuxMachine machine(testing::recordedState(testing::kDellCharging));
  FileSysfsReader files;
  const std::string current = machine.attributePath("BAT0", "current_now");
  const std::string status = machine.attributePath("BAT0", "status");
  for (auto _ : state) {
    benchmark::DoNotOptimize(files.readAttribute(current));
    benchmark::DoNotOptimize(files.readAttribute(status));
  }
}

void readUevent(benchmark::State& state) {
  LinuxMachine machine(testing::recordedState(testing::kDellCharging));
  machine.writeRaw("BAT0", "uevent",
                   testing::readFixture(testing::kDellCharging).substr(1));  // as recorded
  FileSysfsReader files;
  const std::string uevent = machine.attributePath("BAT0", "uevent");
  for (auto _ : state) {
    benchmark::DoNotOptimize(files.readAttribute(uevent));
  }
}

BENCHMARK_CAPTURE(sample, ac0_bat0_energy_units, ac0Charging());
BENCHMARK_CAPTURE(sample, usb_pd_source_beside_dell, usbPdBesideDell());
BENCHMARK_CAPTURE(poll, ac0_bat0_energy_units, ac0Charging());
BENCHMARK_CAPTURE(poll, usb_pd_source_beside_dell, usbPdBesideDell());
BENCHMARK(readCurrentAndStatus);
BENCHMARK(readUevent);

}  // namespace
}  // namespace corvane::linuxpower
