// libFuzzer target for the sysfs attribute parsers: any bytes at all must give
// a value or nothing, never a crash, and what is given must hold up.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/linux/SysfsAttribute.h"
#include "tests/support/FuzzCheck.h"

namespace {

using corvane::testing::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::linuxpower;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto value = parseInteger(text)) {
    // What was taken is what the kernel would print for it, give or take leading zeros.
    check(parseInteger(std::to_string(*value) + "\n") == value);
    check(text.back() == '\n');
    check(text.find_first_not_of("-0123456789\n") == std::string_view::npos);
  }
  if (const auto value = parseText(text)) {
    check(text.back() == '\n');
    check(!value->empty());
    check(value->find('\n') == std::string_view::npos);
    check(value->find('\0') == std::string_view::npos);
  }
  if (const auto status = parseStatus(text)) {
    check(parseText(text).has_value());
  }
  if (const auto types = parseUsbTypes(text)) {
    check(!types->listed.empty());
    for (const std::string& entry : types->listed) {
      check(!entry.empty());
      check(entry.find_first_of("[] \n") == std::string::npos);
    }
  }
  return 0;
}
