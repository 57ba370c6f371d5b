#pragma once

// The connection to the System Management Controller through its user client:
// reads one key at a time by its four-character name and decodes its value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "platform/IOKit.h"

namespace corvane {

// The 80-byte record that is both the input and the output of one user-client
// call. A wire format shared with the kernel: little-endian integers, every
// offset fixed (checked below).
struct SMCCallRecord {
  std::uint32_t key = 0;
  std::array<std::uint8_t, 24> reserved0{};
  std::uint32_t dataSize = 0;
  std::uint32_t dataType = 0;
  std::uint8_t attributes = 0;
  std::array<std::uint8_t, 3> padding{};
  std::uint8_t result = 0;
  std::uint8_t reserved1 = 0;
  std::uint8_t command = 0;
  std::uint8_t reserved2 = 0;
  std::uint32_t reserved3 = 0;
  std::array<std::uint8_t, 32> bytes{};

  static constexpr std::uint8_t kKeyInfoCommand = 9;
  static constexpr std::uint8_t kReadCommand = 5;
};

static_assert(sizeof(SMCCallRecord) == 80);
static_assert(offsetof(SMCCallRecord, key) == 0);
static_assert(offsetof(SMCCallRecord, reserved0) == 4);
static_assert(offsetof(SMCCallRecord, dataSize) == 28);
static_assert(offsetof(SMCCallRecord, dataType) == 32);
static_assert(offsetof(SMCCallRecord, attributes) == 36);
static_assert(offsetof(SMCCallRecord, padding) == 37);
static_assert(offsetof(SMCCallRecord, result) == 40);
static_assert(offsetof(SMCCallRecord, reserved1) == 41);
static_assert(offsetof(SMCCallRecord, command) == 42);
static_assert(offsetof(SMCCallRecord, reserved2) == 43);
static_assert(offsetof(SMCCallRecord, reserved3) == 44);
static_assert(offsetof(SMCCallRecord, bytes) == 48);

// The record as the bytes that cross the call, and back. The host must be
// little-endian, as the SMC's own is.
[[nodiscard]] std::array<std::uint8_t, sizeof(SMCCallRecord)> recordBytes(
    const SMCCallRecord& record);
[[nodiscard]] SMCCallRecord recordFromBytes(
    std::span<const std::uint8_t, sizeof(SMCCallRecord)> bytes);

// The key code of a key name: its UTF-8 bytes folded first to last into 32
// bits, so "B0AC" has 0x42 ('B') in its most significant byte.
[[nodiscard]] constexpr std::uint32_t fourCharCode(std::string_view name) {
  std::uint32_t code = 0;
  for (char character : name) {
    code = (code << 8) | static_cast<std::uint8_t>(character);
  }
  return code;
}

// A key's value bytes as a number, by the key's data type ("flt ", "ui8 ",
// "ui16", "ui32", "si8 ", "si16", "si32", each only at its own size); empty
// for any other type or size.
[[nodiscard]] std::optional<double> decode(std::span<const std::uint8_t> bytes,
                                           std::uint32_t dataType);

class SMC {
 public:
  // The key-information block exactly as the SMC returns it.
  struct KeyInfo {
    std::uint32_t dataSize = 0;
    std::uint32_t dataType = 0;
    std::uint8_t attributes = 0;
    std::array<std::uint8_t, 3> padding{};

    friend bool operator==(const KeyInfo&, const KeyInfo&) = default;
  };

  // Opens the "AppleSMC" user client; empty when there is no such service or it can't be
  // opened. `iokit` must outlive the connection.
  [[nodiscard]] static std::unique_ptr<SMC> open(iokit::IOKit& iokit);

  ~SMC();
  SMC(const SMC&) = delete;
  SMC& operator=(const SMC&) = delete;

  // The key's current value; empty on any failure. A known key costs one call.
  [[nodiscard]] std::optional<double> read(std::string_view name);

 private:
  SMC(iokit::IOKit& iokit, iokit::ConnectHandle client);

  [[nodiscard]] std::optional<KeyInfo> lookUpKeyInfo(std::uint32_t code);
  [[nodiscard]] std::optional<SMCCallRecord> call(const SMCCallRecord& request);

  iokit::IOKit& io;
  iokit::ConnectHandle connection;
  std::unordered_map<std::uint32_t, KeyInfo> keyInfoCache;
};

}  // namespace corvane
