#pragma once

// An SMC user client in user space: a table of keys (name → data type, size,
// value source) that answers key-information (9) and read (5) requests in the
// 80-byte record, through structure method 2, encoding each value in its key's
// own data type.

#include <cstddef>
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

// The general kernel failure that a call made to fail returns.
inline constexpr iokit::KernReturn kCallFailed = static_cast<iokit::KernReturn>(0xE00002BC);

// Offsets in the 80-byte record (integers little-endian).
inline constexpr std::size_t kRecordSize = 80;
inline constexpr std::size_t kKeyOffset = 0;
inline constexpr std::size_t kDataSizeOffset = 28;
inline constexpr std::size_t kDataTypeOffset = 32;
inline constexpr std::size_t kAttributesOffset = 36;
inline constexpr std::size_t kResultOffset = 40;
inline constexpr std::size_t kCommandOffset = 42;
inline constexpr std::size_t kBytesOffset = 48;
inline constexpr std::size_t kMaximumValueBytes = 32;

inline constexpr std::uint32_t kStructMethod = 2;
inline constexpr std::uint8_t kKeyInfoCommand = 9;
inline constexpr std::uint8_t kReadCommand = 5;

// How a call about a key is made to fail: the whole call returns kCallFailed, or it succeeds
// with kResultError in the result byte.
enum class CallFailure : std::uint8_t { none, kernReturn, resultByte };

// A key's current value in the key's unit (watts, millivolts, milliamperes), or empty when it
// can't be read right now. Called once per read request, on the caller's thread.
using ValueSource = std::function<std::optional<double>()>;

struct KeyDefinition {
  // Four characters, as the SMC spells it: "flt ", "ui16", "si16", ...
  std::string dataType{};
  std::uint32_t dataSize = 0;
  ValueSource value{};
  std::uint8_t attributes = 0;
  // When set, a read reply carries these bytes verbatim (at most 32) instead of the encoded
  // value, whatever dataType and dataSize say: unsupported types, sizes that don't fit.
  std::optional<std::vector<std::uint8_t>> rawBytes{};
  CallFailure keyInfoFailure = CallFailure::none;
  CallFailure readFailure = CallFailure::none;
};

class SmcUserClient final : public iokit::UserClient {
 public:
  // Adds or replaces a key. The name must have four characters.
  void setKey(std::string_view name, KeyDefinition definition);
  void removeKeyForTesting(std::string_view name);
  // The key's definition, for changing it in place; null when there is no such key.
  [[nodiscard]] KeyDefinition* key(std::string_view name);

  // Method 2 with an 80-byte record in and out; any other selector or size fails the call.
  // Unknown key → result byte kResultKeyNotFound; a value that is absent or can't be encoded
  // in the key's type, a read whose dataSize is not the key's, or an unknown command →
  // kResultError. The reply starts zeroed and echoes the key code.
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
