// Run: corvane_formatters_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
//
// The formatters read the locale at every call and so build their number formatter each time;
// these figures say what that costs per refresh.

#include <benchmark/benchmark.h>

#include "platform/Foundation.h"
#include "src/PowerPanel.h"

namespace corvane {
namespace {

const foundation::Locale kGerman{"de_DE.UTF-8"};

void wattsTextSigned(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(wattsText(-17.63, true, kGerman));
  }
}
BENCHMARK(wattsTextSigned);

void titleTextPadded(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(titleText(7.04, 3, kGerman));
  }
}
BENCHMARK(titleTextPadded);

void percentTextLevel(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(percentText(85, kGerman));
  }
}
BENCHMARK(percentTextLevel);

void statusTextCharging(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(statusText(PowerState::charging(false), kGerman));
  }
}
BENCHMARK(statusTextCharging);

}  // namespace
}  // namespace corvane
