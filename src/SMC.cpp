/*
 * Talks to the SMC through an IOKit user client. open finds and opens the service. Each read first
 * looks up the key's size and type, cached per key code after the first success, then issues a
 * read command with that size. Both calls pass the 80-byte record by copying its memory as bytes,
 * and a failed kernel call or a non-zero result byte gives an empty value. decode turns the value
 * bytes into a double according to the type code.
 */
#include "src/SMC.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace corvane {

static_assert(std::endian::native == std::endian::little,
              "the call record is little-endian and is copied as it lies in memory");

namespace {

constexpr std::string_view kServiceName = "AppleSMC";
constexpr std::uint32_t kUserClientType = 0;
constexpr std::uint32_t kStructMethod = 2;
constexpr std::size_t kMaximumValueBytes = 32;

constexpr std::uint32_t kFloat = fourCharCode("flt ");
constexpr std::uint32_t kUnsigned8 = fourCharCode("ui8 ");
constexpr std::uint32_t kUnsigned16 = fourCharCode("ui16");
constexpr std::uint32_t kUnsigned32 = fourCharCode("ui32");
constexpr std::uint32_t kSigned8 = fourCharCode("si8 ");
constexpr std::uint32_t kSigned16 = fourCharCode("si16");
constexpr std::uint32_t kSigned32 = fourCharCode("si32");

// A type code is text only when each of its four bytes is ASCII.
bool isAscii(std::uint32_t code) {
  return (code & 0x80808080U) == 0;
}

}  // namespace

std::array<std::uint8_t, sizeof(SMCCallRecord)> recordBytes(const SMCCallRecord& record) {
  std::array<std::uint8_t, sizeof(SMCCallRecord)> bytes{};
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

SMCCallRecord recordFromBytes(std::span<const std::uint8_t, sizeof(SMCCallRecord)> bytes) {
  SMCCallRecord record;
  std::memcpy(&record, bytes.data(), sizeof record);
  return record;
}

std::optional<double> decode(std::span<const std::uint8_t> bytes, std::uint32_t dataType) {
  if (!isAscii(dataType)) {
    return std::nullopt;
  }
  // Assembles up to the first eight bytes little-endian, so bytes {0x34, 0x12} give raw 0x1234.
  // Every accepted type is four bytes or fewer.
  std::uint64_t raw = 0;
  for (std::size_t index = 0; index < bytes.size() && index < 8; ++index) {
    raw |= static_cast<std::uint64_t>(bytes[index]) << (8 * index);
  }
  // The full span length, not capped at eight, so the size checks see the true size.
  const std::size_t n = bytes.size();
  // Codes compared whole are the type texts compared character for character.
  if (dataType == kFloat && n == 4) {
    // The four raw bytes are reinterpreted as a float, not converted as an integer.
    return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(raw)));
  }
  if ((dataType == kUnsigned8 && n == 1) || (dataType == kUnsigned16 && n == 2) ||
      (dataType == kUnsigned32 && n == 4)) {
    return static_cast<double>(raw);
  }
  if (dataType == kSigned8 && n == 1) {
    // Narrowing to the signed type sign-extends: raw 0xFF read as si8 gives -1.0, but read as ui8
    // gives 255.0.
    return static_cast<double>(static_cast<std::int8_t>(raw));
  }
  if (dataType == kSigned16 && n == 2) {
    return static_cast<double>(static_cast<std::int16_t>(raw));
  }
  if (dataType == kSigned32 && n == 4) {
    return static_cast<double>(static_cast<std::int32_t>(raw));
  }
  // A known type at the wrong size, such as "ui16" with four bytes, also ends here as empty.
  return std::nullopt;
}

std::unique_ptr<SMC> SMC::open(iokit::IOKit& io) {
  const iokit::ServiceHandle service = io.getMatchingService(kServiceName);
  if (service == 0) {
    return nullptr;
  }
  iokit::ConnectHandle connection = 0;
  const iokit::KernReturn result = io.serviceOpen(service, kUserClientType, connection);
  // The service handle is released whether or not the open succeeded; only the connection is kept.
  io.objectRelease(service);
  if (result != iokit::kSuccess) {
    return nullptr;
  }
  // Uses new directly because the constructor is private and std::make_unique cannot reach it.
  return std::unique_ptr<SMC>(new SMC(io, connection));
}

SMC::SMC(iokit::IOKit& iokit, iokit::ConnectHandle client) : io(iokit), connection(client) {}

SMC::~SMC() {
  // Copying is deleted, so each connection is closed once, by its single owner.
  io.serviceClose(connection);
}

std::optional<SMCCallRecord> SMC::call(const SMCCallRecord& request) {
  const auto input = recordBytes(request);
  std::array<std::uint8_t, sizeof(SMCCallRecord)> output{};
  std::size_t outputSize = output.size();
  const iokit::KernReturn result =
      io.connectCallStructMethod(connection, kStructMethod, input, output, outputSize);
  if (result != iokit::kSuccess) {
    return std::nullopt;
  }
  SMCCallRecord reply = recordFromBytes(output);
  // The SMC reports its own failure in the result byte, even when the kernel call itself
  // succeeded.
  if (reply.result != 0) {
    return std::nullopt;
  }
  return reply;
}

std::optional<SMC::KeyInfo> SMC::lookUpKeyInfo(std::uint32_t code) {
  // Only successful lookups are cached, so a key whose lookup failed is asked again on the next
  // read.
  if (auto cached = keyInfoCache.find(code); cached != keyInfoCache.end()) {
    return cached->second;
  }
  SMCCallRecord request;
  request.key = code;
  request.command = SMCCallRecord::kKeyInfoCommand;
  const auto reply = call(request);
  if (!reply) {
    return std::nullopt;
  }
  const KeyInfo info{reply->dataSize, reply->dataType, reply->attributes, reply->padding};
  keyInfoCache.emplace(code, info);
  return info;
}

std::optional<double> SMC::read(std::string_view name) {
  const std::uint32_t code = fourCharCode(name);
  const auto info = lookUpKeyInfo(code);
  if (!info) {
    return std::nullopt;
  }
  SMCCallRecord request;
  request.key = code;
  // The read command must carry the value size taken from the key info.
  request.dataSize = info->dataSize;
  request.command = SMCCallRecord::kReadCommand;
  const auto reply = call(request);
  if (!reply) {
    return std::nullopt;
  }
  // Capped at 32, the length of bytes, so a larger reported size cannot run past the array. decode
  // then finds no type of that size and returns empty.
  const std::size_t count = std::min<std::size_t>(info->dataSize, kMaximumValueBytes);
  return decode(std::span(reply->bytes).first(count), info->dataType);
}

}  // namespace corvane
