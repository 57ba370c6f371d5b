#pragma once

// An SMC user client in user space: a table of keys (name → data type, size,
// value source) that answers key-information (9) and read (5) requests in the
// 80-byte record, through structure method 2, encoding each value in its key's
// own data type.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/iokit/UserSpaceIOKit.h"

namespace corvane::smc {

// Result byte of a reply (offset 40).
inline constexpr std::uint8_t kResultSuccess = 0x00;
inline constexpr std::uint8_t kResultError = 0x01;
inline constexpr std::uint8_t kResultKeyNotFound = 0x84;

// A key's current value in the key's unit (watts, millivolts, milliamperes), or empty when it
// can't be read right now. Called once per read request, on the caller's thread.
using ValueSource = std::function<std::optional<double>()>;

struct KeyDefinition {
  // Four characters, as the SMC spells it: "flt ", "ui16", "si16", ...
  std::string dataType;
  std::uint32_t dataSize = 0;
  ValueSource value;
  std::uint8_t attributes = 0;
};

class SmcUserClient final : public iokit::UserClient {
 public:
  // Adds or replaces a key. The name must have four characters.
  void setKey(std::string_view name, KeyDefinition definition);
  void removeKey(std::string_view name);

  // Method 2 with an 80-byte record in and out; any other selector or size fails the call.
  // Unknown key → result byte kResultKeyNotFound; a value that is absent or can't be encoded
  // in the key's type → kResultError.
  iokit::KernReturn callStructMethod(std::uint32_t selector, std::span<const std::uint8_t> input,
                                     std::span<std::uint8_t> output,
                                     std::size_t& outputSize) override;

 private:
  std::map<std::uint32_t, KeyDefinition> keys;
};

// A value in a key's data type, little-endian, exactly dataSize bytes; empty when the type is
// not one this client can encode, the size does not fit it, or the value is out of its range
// or not a number. Integers are rounded to the nearest.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> encode(double value,
                                                              std::string_view dataType,
                                                              std::uint32_t dataSize);

}  // namespace corvane::smc
