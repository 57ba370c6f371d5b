// libFuzzer target for the bundle's description: any bytes give a description or nothing,
// never a crash, and a description read holds no empty value.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/xdg/LinuxBundle.h"
#include "tests/support/FuzzCheck.h"

namespace {

using corvane::testing::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::xdg;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto description = parseBundleDescription(text)) {
    check(!description->identifier || !description->identifier->empty());
    check(!description->feedAddress || !description->feedAddress->empty());
  }
  return 0;
}
