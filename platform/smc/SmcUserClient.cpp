#include "platform/smc/SmcUserClient.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace corvane::smc {

namespace {

// The record travels as it lies in memory, like the kernel's own.
static_assert(std::endian::native == std::endian::little);

// Folds the text's bytes, first to last, into 32 bits: the first of four characters ends up in
// the most significant byte, as SMC key names and data types are spelled.
std::uint32_t code(std::string_view text) {
  std::uint32_t result = 0;
  for (char character : text) {
    result = (result << 8) | static_cast<std::uint8_t>(character);
  }
  return result;
}

std::uint32_t loadU32(std::span<const std::uint8_t> record, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, record.data() + offset, sizeof value);
  return value;
}

void storeU32(std::span<std::uint8_t> record, std::size_t offset, std::uint32_t value) {
  std::memcpy(record.data() + offset, &value, sizeof value);
}

// Little-endian bytes of an integer already known to be in range, into `out`.
void storeLittleEndian(std::uint64_t bits, std::uint32_t size, std::span<std::uint8_t> out) {
  for (std::uint32_t index = 0; index < size; ++index) {
    out[index] = static_cast<std::uint8_t>(bits >> (8 * index));
  }
}

struct IntegerType {
  std::string_view name;
  std::uint32_t size;
  bool isSigned;
};

constexpr IntegerType kIntegerTypes[] = {
    {"ui8 ", 1, false}, {"ui16", 2, false}, {"ui32", 4, false},
    {"si8 ", 1, true},  {"si16", 2, true},  {"si32", 4, true},
};

}  // namespace

namespace {

// The encoding itself, into the reply's own bytes, so that serving a read allocates nothing.
// `out` holds at least kMaximumValueBytes bytes.
bool encodeInto(double value, std::string_view dataType, std::uint32_t dataSize,
                std::span<std::uint8_t> out) {
  if (!std::isfinite(value)) {
    return false;
  }
  if (dataType == "flt ") {
    if (dataSize != 4 || std::fabs(value) > std::numeric_limits<float>::max()) {
      return false;
    }
    storeLittleEndian(std::bit_cast<std::uint32_t>(static_cast<float>(value)), 4, out);
    return true;
  }
  for (const IntegerType& type : kIntegerTypes) {
    if (type.name != dataType) {
      continue;
    }
    if (dataSize != type.size) {
      return false;
    }
    const double rounded = std::round(value);
    const int bits = static_cast<int>(8 * type.size);
    // Every bound is a power of two, so it and the comparison are exact in a double.
    const double lowest = type.isSigned ? -std::ldexp(1.0, bits - 1) : 0.0;
    const double limit = type.isSigned ? std::ldexp(1.0, bits - 1) : std::ldexp(1.0, bits);
    if (rounded < lowest || rounded >= limit) {
      return false;
    }
    const auto integer = static_cast<std::int64_t>(rounded);
    storeLittleEndian(static_cast<std::uint64_t>(integer), type.size, out);
    return true;
  }
  return false;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode(double value, std::string_view dataType,
                                                std::uint32_t dataSize) {
  std::array<std::uint8_t, 8> bytes{};
  if (!encodeInto(value, dataType, dataSize, bytes)) {
    return std::nullopt;
  }
  return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + dataSize);
}

void SmcUserClient::setKey(std::string_view name, KeyDefinition definition) {
  keys.insert_or_assign(code(name), std::move(definition));
}

void SmcUserClient::removeKeyForTesting(std::string_view name) {
  keys.erase(code(name));
}

KeyDefinition* SmcUserClient::key(std::string_view name) {
  auto found = keys.find(code(name));
  return found == keys.end() ? nullptr : &found->second;
}

iokit::KernReturn SmcUserClient::callStructMethod(std::uint32_t selector,
                                                  std::span<const std::uint8_t> input,
                                                  std::span<std::uint8_t> output,
                                                  std::size_t& outputSize) {
  if (selector != kStructMethod) {
    return iokit::kErrorUnsupported;
  }
  if (input.size() != kRecordSize || output.size() < kRecordSize || outputSize < kRecordSize) {
    return iokit::kErrorBadArgument;
  }
  const std::span<std::uint8_t> reply = output.first(kRecordSize);
  std::fill(reply.begin(), reply.end(), std::uint8_t{0});
  const std::uint32_t keyCode = loadU32(input, kKeyOffset);
  storeU32(reply, kKeyOffset, keyCode);
  outputSize = kRecordSize;

  const std::uint8_t command = input[kCommandOffset];
  if (command != kKeyInfoCommand && command != kReadCommand) {
    reply[kResultOffset] = kResultError;
    return iokit::kSuccess;
  }
  auto found = keys.find(keyCode);
  if (found == keys.end()) {
    reply[kResultOffset] = kResultKeyNotFound;
    return iokit::kSuccess;
  }
  const KeyDefinition& definition = found->second;

  const CallFailure failure =
      command == kKeyInfoCommand ? definition.keyInfoFailure : definition.readFailure;
  if (failure == CallFailure::kernReturn) {
    return kCallFailed;
  }
  if (failure == CallFailure::resultByte) {
    reply[kResultOffset] = kResultError;
    return iokit::kSuccess;
  }

  if (command == kKeyInfoCommand) {
    storeU32(reply, kDataSizeOffset, definition.dataSize);
    storeU32(reply, kDataTypeOffset, code(definition.dataType));
    reply[kAttributesOffset] = definition.attributes;
    return iokit::kSuccess;
  }

  // The SMC answers a read only for the size its key information gave.
  if (loadU32(input, kDataSizeOffset) != definition.dataSize) {
    reply[kResultOffset] = kResultError;
    return iokit::kSuccess;
  }
  if (definition.rawBytes) {
    const std::size_t count = std::min(definition.rawBytes->size(), kMaximumValueBytes);
    std::copy_n(definition.rawBytes->begin(), count, reply.begin() + kBytesOffset);
    return iokit::kSuccess;
  }
  const std::optional<double> value = definition.value ? definition.value() : std::nullopt;
  if (!value || !encodeInto(*value, definition.dataType, definition.dataSize,
                            reply.subspan(kBytesOffset, kMaximumValueBytes))) {
    reply[kResultOffset] = kResultError;
  }
  return iokit::kSuccess;
}

}  // namespace corvane::smc
