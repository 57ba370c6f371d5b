// libFuzzer target for the settings store's text: any bytes are read without a crash, and
// writing one storable key keeps every other setting and gives that key its value.
//   byte 0: the value written (its lowest bit); byte 1: the key's length (modulo 32); then the
//   key, then the store's text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xdg/XdgUserDefaults.h"
#include "tests/support/FuzzCheck.h"

namespace {

using corvane::testing::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::xdg;
  if (size < 2) {
    return 0;
  }
  const bool value = (data[0] & 1U) != 0;
  const std::size_t keyLength = std::min<std::size_t>(data[1] % 32, size - 2);
  const std::string_view key(reinterpret_cast<const char*>(data + 2), keyLength);
  const std::string_view text(reinterpret_cast<const char*>(data + 2 + keyLength),
                              size - 2 - keyLength);

  const StoredSettings settings = parseStoredSettings(text);
  for (const auto& [name, ignored] : settings) {
    check(isStorableKey(name));
  }
  if (!isStorableKey(key)) {
    return 0;
  }
  const std::string written = storedSettingsWith(text, key, value);
  StoredSettings expected = settings;
  expected[std::string(key)] = value;
  check(parseStoredSettings(written) == expected);
  // Writing the same again changes nothing more.
  check(storedSettingsWith(written, key, value) == written);
  return 0;
}
