// Run: corvane_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "platform/sim/EmulatedMacBook.h"
#include "src/PowerMeter.h"
#include "src/SMC.h"

namespace corvane {
namespace {

// Plugged in and charging, every source readable: the path that the shell takes most often,
// three SMC reads and seven registry fetches.
void setCharging(sim::EmulatedMacBook& macBook) {
  using iokit::PropertyDictionary;
  using iokit::PropertyValue;
  macBook.setReading("PSTR", 19.5);
  macBook.setReading("PDTR", 42.75);
  macBook.setReading("B0AV", 11928);
  macBook.setReading("B0AC", 1926);
  auto& battery = macBook.battery();
  battery.set("CurrentCapacity", PropertyValue{std::int64_t{71}});
  battery.set("ExternalConnected", PropertyValue{true});
  battery.set("IsCharging", PropertyValue{true});
  battery.set("FullyCharged", PropertyValue{false});
  battery.set(
      "ChargerData",
      PropertyValue{PropertyDictionary{{"SlowChargingReason", PropertyValue{std::int64_t{0}}}}});
  battery.set("AdapterDetails", PropertyValue{PropertyDictionary{
                                    {"Watts", PropertyValue{std::int64_t{45}}},
                                    {"AdapterVoltage", PropertyValue{std::int64_t{20000}}}}});
}

void sampleCharging(benchmark::State& state) {
  sim::EmulatedMacBook macBook;
  setCharging(macBook);
  PowerMeter meter(macBook.iokit());
  for (auto _ : state) {
    benchmark::DoNotOptimize(meter.sample());
  }
}
BENCHMARK(sampleCharging);

// On battery with the registry only: the path without an SMC, five flag reads and two more.
void sampleRegistryOnly(benchmark::State& state) {
  sim::EmulatedMacBook macBook({.hasSmc = false});
  setCharging(macBook);
  macBook.battery().set("ExternalConnected", iokit::PropertyValue{false});
  macBook.battery().set("Voltage", iokit::PropertyValue{std::int64_t{12000}});
  macBook.battery().set("InstantAmperage", iokit::PropertyValue{std::int64_t{-1500}});
  PowerMeter meter(macBook.iokit());
  for (auto _ : state) {
    benchmark::DoNotOptimize(meter.sample());
  }
}
BENCHMARK(sampleRegistryOnly);

void decodeFloat(benchmark::State& state) {
  const std::array<std::uint8_t, 4> bytes = {0x00, 0x00, 0x2B, 0x42};
  const std::uint32_t type = fourCharCode("flt ");
  for (auto _ : state) {
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(decode(bytes, type));
  }
}
BENCHMARK(decodeFloat);

void decodeSigned16(benchmark::State& state) {
  const std::array<std::uint8_t, 2> bytes = {0x18, 0xFC};
  const std::uint32_t type = fourCharCode("si16");
  for (auto _ : state) {
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(decode(bytes, type));
  }
}
BENCHMARK(decodeSigned16);

// The last type tested, and one that matches none: the longest walks through the table.
void decodeUnsupported(benchmark::State& state) {
  const std::array<std::uint8_t, 2> bytes = {0x00, 0x19};
  const std::uint32_t type = fourCharCode("sp78");
  for (auto _ : state) {
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(decode(bytes, type));
  }
}
BENCHMARK(decodeUnsupported);

}  // namespace
}  // namespace corvane
