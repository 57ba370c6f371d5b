// Run: corvane_linux_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
//
// One sample and one poll of the Linux stand-in over recorded machines laid out as sysfs trees
// in the temporary directory, and the two ways of reading a battery's current: its attribute
// files, or its whole uevent. Each reports the heap allocations of one iteration.
//
// System calls of 1,000 polls (or samples): the difference between two fixed-length runs, which
// share every cost of setting up, e.g.
//   strace -f -c -o a.txt corvane_linux_bench --benchmark_filter='^poll/ac0_bat0_1000'
//   strace -f -c -o b.txt corvane_linux_bench --benchmark_filter='^poll/ac0_bat0_2000'
// and b.txt's total less a.txt's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "bench/AllocationCount.h"
#include "platform/linux/LinuxIOKit.h"
#include "src/PowerMeter.h"
#include "src/SMC.h"
#include "tests/platform/linux/LinuxMachine.h"
#include "tests/support/SysfsTrees.h"

namespace corvane::linuxpower {
namespace {

// Heap allocations per iteration, from the count taken before the loop.
void reportAllocations(benchmark::State& state, std::size_t before) {
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(bench::heapAllocationCount() - before),
                         benchmark::Counter::kAvgIterations);
}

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

void sample(benchmark::State& state, const MachineState& machineState) {
  LinuxMachine machine(machineState);
  FileSysfsReader files;
  // Real files; samples come a second apart.
  auto stand = makeLinuxIOKit(
      {.reader = &files, .clock = machine.clock.function(), .paths = machine.paths()});
  PowerMeter meter(stand->iokit());
  // The first reading of each attribute opens it; only the cost of the later ones is counted.
  benchmark::DoNotOptimize(meter.sample());
  const std::size_t before = bench::heapAllocationCount();
  for (auto _ : state) {
    machine.clock.advance(1s);
    benchmark::DoNotOptimize(meter.sample());
  }
  reportAllocations(state, before);
}

// What the application reads beside each sample for the panel's additions, right after it: the
// stored energy and the charge limit.
void besideSample(benchmark::State& state, const MachineState& machineState) {
  LinuxMachine machine(machineState);
  FileSysfsReader files;
  auto stand = makeLinuxIOKit(
      {.reader = &files, .clock = machine.clock.function(), .paths = machine.paths()});
  PowerMeter meter(stand->iokit());
  benchmark::DoNotOptimize(meter.sample());
  benchmark::DoNotOptimize(meter.batteryEnergy());
  benchmark::DoNotOptimize(meter.chargeLimit());
  std::size_t allocations = 0;
  for (auto _ : state) {
    machine.clock.advance(1s);
    benchmark::DoNotOptimize(meter.sample());
    const std::size_t before = bench::heapAllocationCount();
    benchmark::DoNotOptimize(meter.batteryEnergy());
    benchmark::DoNotOptimize(meter.chargeLimit());
    allocations += bench::heapAllocationCount() - before;
  }
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void poll(benchmark::State& state, const MachineState& machineState) {
  LinuxMachine machine(machineState);
  FileSysfsReader files;
  auto stand = makeLinuxIOKit(
      {.reader = &files, .clock = machine.clock.function(), .paths = machine.paths()});
  PowerMeter meter(stand->iokit());
  benchmark::DoNotOptimize(meter.sample());
  machine.clock.advance(900ms);
  benchmark::DoNotOptimize(meter.smc->read("PDTR"));
  benchmark::DoNotOptimize(meter.smc->read("B0AC"));
  const std::size_t before = bench::heapAllocationCount();
  for (auto _ : state) {
    // Polls come 50 ms apart.
    machine.clock.advance(50ms);
    benchmark::DoNotOptimize(meter.smc->read("PDTR"));
    benchmark::DoNotOptimize(meter.smc->read("B0AC"));
  }
  reportAllocations(state, before);
}

void readCurrentAndStatus(benchmark::State& state) {
  LinuxMachine machine(testing::recordedState(testing::kDellCharging));
  FileSysfsReader files;
  const std::string current = machine.attributePath("BAT0", "current_now");
  const std::string status = machine.attributePath("BAT0", "status");
  const std::size_t before = bench::heapAllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(files.readAttribute(current));
    benchmark::DoNotOptimize(files.readAttribute(status));
  }
  reportAllocations(state, before);
}

void readUevent(benchmark::State& state) {
  LinuxMachine machine(testing::recordedState(testing::kDellCharging));
  machine.writeRaw("BAT0", "uevent",
                   testing::readFixture(testing::kDellCharging).substr(1));  // as recorded
  FileSysfsReader files;
  const std::string uevent = machine.attributePath("BAT0", "uevent");
  const std::size_t before = bench::heapAllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(files.readAttribute(uevent));
  }
  reportAllocations(state, before);
}

BENCHMARK_CAPTURE(sample, ac0_bat0_energy_units, ac0Charging());
BENCHMARK_CAPTURE(sample, usb_pd_source_beside_dell, usbPdBesideDell());
BENCHMARK_CAPTURE(poll, ac0_bat0_energy_units, ac0Charging());
BENCHMARK_CAPTURE(besideSample, ac0_bat0_energy_units, ac0Charging());
BENCHMARK_CAPTURE(besideSample, dell_charge_units, testing::dellDischarging());
BENCHMARK_CAPTURE(poll, usb_pd_source_beside_dell, usbPdBesideDell());
// Fixed lengths for counting system calls.
BENCHMARK_CAPTURE(sample, ac0_bat0_1000, ac0Charging())->Iterations(1000);
BENCHMARK_CAPTURE(sample, ac0_bat0_2000, ac0Charging())->Iterations(2000);
BENCHMARK_CAPTURE(poll, ac0_bat0_1000, ac0Charging())->Iterations(1000);
BENCHMARK_CAPTURE(poll, ac0_bat0_2000, ac0Charging())->Iterations(2000);
BENCHMARK(readCurrentAndStatus);
BENCHMARK(readUevent);

}  // namespace
}  // namespace corvane::linuxpower
