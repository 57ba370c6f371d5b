// libFuzzer target for the script parser: any bytes at all give steps or the number of a line
// that is in the text, and the steps play on the emulated MacBook into samples whose powers are
// numbers.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/sim/EmulatedMacBook.h"
#include "platform/sim/Script.h"
#include "src/PowerMeter.h"
#include "tests/support/FuzzCheck.h"

namespace {

using corvane::testing::check;
using corvane::testing::checkFinite;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto parsed = sim::parseScript(text);
  if (const auto* error = std::get_if<sim::ScriptError>(&parsed)) {
    std::size_t lines = 1;
    for (char character : text) {
      lines += character == '\n' ? 1 : 0;
    }
    check(error->line >= 1 && error->line <= lines);
    check(!error->reason.empty());
    return 0;
  }

  sim::EmulatedMacBook macBook;
  PowerMeter meter(macBook.iokit());
  for (const sim::ScriptStep& step : std::get<std::vector<sim::ScriptStep>>(parsed)) {
    check(step.seconds > 0 && std::isfinite(step.seconds));
    sim::applyStep(step, macBook);
    const PowerSample sample = meter.sample();
    checkFinite(sample.system);
    checkFinite(sample.adapter);
    checkFinite(sample.battery);
  }
  return 0;
}
