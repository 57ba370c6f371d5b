// libFuzzer target for SMC replies: a user client that answers every call with bytes from the
// input (kernel return, reply size and the record itself) must never make the program's client
// read outside a record, and the meter built on it gives only powers that are numbers.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/iokit/UserSpaceIOKit.h"
#include "src/PowerMeter.h"
#include "src/SMC.h"
#include "tests/support/FuzzCheck.h"

namespace {

using corvane::iokit::KernReturn;
using corvane::iokit::PropertyValue;

using corvane::testing::check;
using corvane::testing::checkFinite;

// Takes its replies from the fuzz input, one call at a time: a control byte (whether the call
// fails, what size it reports), then as many record bytes as the input still has, up to 80. The
// rest of a record keeps what the caller put there, as a real kernel's partial reply would.
class FuzzedUserClient final : public corvane::iokit::UserClient {
 public:
  explicit FuzzedUserClient(std::span<const std::uint8_t> input) : input(input) {}

  KernReturn callStructMethod(std::uint32_t, std::span<const std::uint8_t> request,
                              std::span<std::uint8_t> output, std::size_t& outputSize) override {
    if (input.empty()) {
      return corvane::iokit::kErrorNotOpen;
    }
    const std::uint8_t control = input.front();
    input = input.subspan(1);
    std::copy(request.begin(), request.begin() + std::min(request.size(), output.size()),
              output.begin());
    const std::size_t count = std::min({input.size(), output.size(), std::size_t{80}});
    std::copy_n(input.begin(), count, output.begin());
    input = input.subspan(count);
    switch (control % 4) {
      case 0:
        outputSize = output.size();
        break;
      case 1:
        outputSize = count;
        break;
      case 2:
        outputSize = control;
        break;
      default:
        return corvane::iokit::kErrorBadArgument;
    }
    return corvane::iokit::kSuccess;
  }

 private:
  std::span<const std::uint8_t> input;
};

// A battery on external power with no registry readings: every sample asks the SMC for all four
// keys, until the replies run out.
class PluggedInBattery final : public corvane::iokit::RegistryEntry {
 public:
  std::optional<PropertyValue> property(std::string_view name) override {
    if (name == "ExternalConnected") {
      return PropertyValue{true};
    }
    if (name == "CurrentCapacity") {
      return PropertyValue{std::int64_t{50}};
    }
    return std::nullopt;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  const std::span<const std::uint8_t> input(data, size);

  // The decoder alone, over the input's first bytes, by each type it knows.
  for (std::string_view type : {"flt ", "ui8 ", "ui16", "ui32", "si8 ", "si16", "si32"}) {
    (void)decode(input.first(std::min<std::size_t>(size, 32)), fourCharCode(type));
  }

  FuzzedUserClient client(input);
  PluggedInBattery battery;
  iokit::UserSpaceIOKit kernel;
  kernel.addService("AppleSMC", nullptr, &client);
  kernel.addService("AppleSmartBattery", &battery, nullptr);
  {
    PowerMeter meter(kernel);
    for (int round = 0; round < 8; ++round) {
      const PowerSample sample = meter.sample();
      checkFinite(sample.system);
      checkFinite(sample.adapter);
      checkFinite(sample.battery);
      if (meter.smc) {
        (void)meter.smc->read("TEST");
      }
    }
  }
  check(kernel.openConnectionCountForTesting() == 0);
  check(kernel.retainedServiceCountForTesting() == 0);
  return 0;
}
