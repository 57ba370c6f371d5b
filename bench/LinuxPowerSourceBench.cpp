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
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/AllocationCount.h"
#include "bench/SysfsTree.h"
#include "platform/linux/LinuxIOKit.h"
#include "src/PowerMeter.h"
#include "src/SMC.h"

namespace corvane::linuxpower {
namespace {

// Heap allocations per iteration, from the count taken before the loop.
void reportAllocations(benchmark::State& state, std::size_t before) {
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(bench::heapAllocationCount() - before),
                         benchmark::Counter::kAvgIterations);
}

using namespace std::chrono_literals;
using bench::Supply;
using bench::SysfsTree;
using Machine = std::vector<Supply>;

// The recorded machines' supplies, as their recordings under tests/fixtures/linux-sysfs show them.

// AC0 online and BAT0 charging in energy units (power_now / voltage_now).
Machine ac0Charging() {
  return {{"AC0", {{"type", "Mains"}, {"online", "1"}}},
          {"BAT0",
           {{"type", "Battery"},
            {"status", "Charging"},
            {"present", "1"},
            {"technology", "Li-ion"},
            {"cycle_count", "283"},
            {"voltage_min_design", "11400000"},
            {"voltage_now", "11400000"},
            {"power_now", "5460000"},
            {"energy_full_design", "48336000"},
            {"energy_full", "40401000"},
            {"energy_now", "32296000"},
            {"capacity", "79"},
            {"capacity_level", "Normal"}}}};
}

// Dell PN1VN08: Charging, 413 mA at 12.729 V, 98 %; its attributes in its uevent's order.
Supply dellChargingBattery() {
  return {"BAT0",
          {{"type", "Battery"},
           {"status", "Charging"},
           {"present", "1"},
           {"technology", "Li-poly"},
           {"cycle_count", "0"},
           {"voltage_min_design", "11400000"},
           {"voltage_now", "12729000"},
           {"current_now", "413000"},
           {"charge_full_design", "4474000"},
           {"charge_full", "3750000"},
           {"charge_now", "3692000"},
           {"capacity", "98"},
           {"capacity_level", "Normal"},
           {"model_name", "DELL PN1VN08"},
           {"manufacturer", "SMP-ATL4.49"},
           {"serial_number", "XXXX"}}};
}

// Dell M7R9677: charge units, current_now as a positive magnitude, Discharging, 98 %, 12.6 V.
Machine dellDischarging() {
  return {{"BAT0",
           {{"type", "Battery"},
            {"status", "Discharging"},
            {"present", "1"},
            {"technology", "Li-poly"},
            {"cycle_count", "0"},
            {"voltage_min_design", "11400000"},
            {"voltage_now", "12600000"},
            {"current_now", "756000"},
            {"charge_full_design", "4912000"},
            {"charge_full", "4804000"},
            {"charge_now", "4723000"},
            {"capacity", "98"},
            {"capacity_level", "Normal"},
            {"model_name", "DELL M7R9677"},
            {"manufacturer", "Samsung SDI"},
            {"serial_number", "XXXX"}}}};
}

// The Chromebook's USB-PD source (20 V, 3.25 A of 4 A) beside the charging Dell battery: the
// rating is read too.
Machine usbPdBesideDell() {
  return {{"ucsi-source-psy-cros_ec_ucsi.4.auto2",
           {{"type", "USB"},
            {"online", "1"},
            {"usb_type", "C [PD] PD_PPS PD_DRP"},
            {"charge_type", "Standard"},
            {"voltage_min", "5000000"},
            {"voltage_max", "20000000"},
            {"voltage_now", "20000000"},
            {"current_max", "4000000"},
            {"current_now", "3250000"}}},
          dellChargingBattery()};
}

// A machine's tree, read through real files by the stand-in on a clock that moves only when the
// benchmark moves it, and the meter over it, which has taken its first sample: the first reading
// of each attribute opens it, so that only the cost of the later ones is counted.
struct MeteredMachine {
  explicit MeteredMachine(const Machine& machine)
      : tree(machine),
        stand(makeLinuxIOKit(
            {.reader = &files, .clock = [this] { return now; }, .paths = tree.paths()})),
        meter(stand->iokit()) {
    benchmark::DoNotOptimize(meter.sample());
  }
  MeteredMachine(const MeteredMachine&) = delete;
  MeteredMachine& operator=(const MeteredMachine&) = delete;

  // Made in this order: the stand-in reads the tree through the files, and the meter the stand-in.
  SysfsTree tree;
  FileSysfsReader files;
  // An hour after boot at the first sample.
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  std::unique_ptr<LinuxIOKit> stand;
  PowerMeter meter;
};

void sample(benchmark::State& state, const Machine& machine) {
  MeteredMachine metered(machine);
  const std::size_t before = bench::heapAllocationCount();
  for (auto _ : state) {
    // Samples come a second apart.
    metered.now += 1s;
    benchmark::DoNotOptimize(metered.meter.sample());
  }
  reportAllocations(state, before);
}

// What the application reads beside each sample for the panel's additions, right after it: the
// stored energy and the charge limit.
void besideSample(benchmark::State& state, const Machine& machine) {
  MeteredMachine metered(machine);
  PowerMeter& meter = metered.meter;
  benchmark::DoNotOptimize(meter.batteryEnergy());
  benchmark::DoNotOptimize(meter.chargeLimit());
  std::size_t allocations = 0;
  for (auto _ : state) {
    metered.now += 1s;
    benchmark::DoNotOptimize(meter.sample());
    const std::size_t before = bench::heapAllocationCount();
    benchmark::DoNotOptimize(meter.batteryEnergy());
    benchmark::DoNotOptimize(meter.chargeLimit());
    allocations += bench::heapAllocationCount() - before;
  }
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void poll(benchmark::State& state, const Machine& machine) {
  MeteredMachine metered(machine);
  PowerMeter& meter = metered.meter;
  metered.now += 900ms;
  benchmark::DoNotOptimize(meter.smc->read("PDTR"));
  benchmark::DoNotOptimize(meter.smc->read("B0AC"));
  const std::size_t before = bench::heapAllocationCount();
  for (auto _ : state) {
    // Polls come 50 ms apart.
    metered.now += 50ms;
    benchmark::DoNotOptimize(meter.smc->read("PDTR"));
    benchmark::DoNotOptimize(meter.smc->read("B0AC"));
  }
  reportAllocations(state, before);
}

void readCurrentAndStatus(benchmark::State& state) {
  const SysfsTree tree({dellChargingBattery()});
  FileSysfsReader files;
  const std::string current = tree.attributePath("BAT0", "current_now");
  const std::string status = tree.attributePath("BAT0", "status");
  const std::size_t before = bench::heapAllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(files.readAttribute(current));
    benchmark::DoNotOptimize(files.readAttribute(status));
  }
  reportAllocations(state, before);
}

void readUevent(benchmark::State& state) {
  const SysfsTree tree({dellChargingBattery()});
  tree.writeUevent(dellChargingBattery());
  FileSysfsReader files;
  const std::string uevent = tree.attributePath("BAT0", "uevent");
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
BENCHMARK_CAPTURE(besideSample, dell_charge_units, dellDischarging());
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
