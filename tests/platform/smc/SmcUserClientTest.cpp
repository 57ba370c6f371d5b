/*
 * Tests the user-space SMC user client on two levels: raw struct-method calls built by rawCall,
 * and reads through the program's own SMC class opened on a UserSpaceIOKit kernel in SmcBench.
 * Keys are defined with setKey, each with a four-character type, a size, and either a ValueSource
 * or raw bytes, plus optional forced failures on key info or read. The client answers in the
 * 80-byte record that SMCCallRecord lays out. A bad selector or size gets a kernel error, while a
 * missing key or a value it can't encode is reported in the result byte. encode is checked alone
 * for byte order, rounding and range, then round-tripped through the program's decoder, with the
 * recording wrapper counting and exposing each call.
 */
#include "platform/smc/SmcUserClient.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/iokit/UserSpaceIOKit.h"
#include "src/SMC.h"
#include "tests/support/RecordingIOKit.h"

namespace corvane::smc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Wraps a fixed number as a ValueSource, the callable the client asks when a read comes in; it
// never reports an absent value, so any failure seen with it comes from the type, range, size or a
// forced failure.
ValueSource constant(double value) {
  return [value] { return std::optional<double>(value); };
}

// An "AppleSMC" service on a user-space kernel, every call recorded, read through the program's
// own client.
struct SmcBench {
  // Members are built in declaration order, so client exists before the kernel stores its address
  // and recording wraps a finished kernel; destruction runs backwards, so smc goes first and
  // client outlives the kernel that points to it.
  SmcBench() {
    // The service is added with no registry entry, only the user client that answers struct-method
    // calls.
    kernel.addService("AppleSMC", nullptr, &client);
    // Opening through recording rather than kernel is what puts every later call into recording's
    // logs; open can yield null, which the round-trip test asserts against.
    smc = SMC::open(recording);
  }

  SmcUserClient client;
  iokit::UserSpaceIOKit kernel;
  testing::RecordingIOKit recording{kernel};
  std::unique_ptr<SMC> smc;
};

// One raw call straight to the user client.
struct RawReply {
  iokit::KernReturn kernReturn;
  std::array<std::uint8_t, kRecordSize> record;
};

// Sends one request record to the client as the program would, with only key, command and dataSize
// set, and hands back whatever the client wrote into the record.
RawReply rawCall(SmcUserClient& client, std::uint8_t command, std::string_view key,
                 std::uint32_t dataSize = 0) {
  SMCCallRecord request;
  request.key = fourCharCode(key);
  request.command = command;
  request.dataSize = dataSize;
  const auto input = recordBytes(request);
  RawReply reply{};
  // Prefilling with 0xEE makes untouched bytes visible: a test that finds zeros past the value
  // knows the client cleared them itself.
  reply.record.fill(0xEE);
  // Carries the buffer's capacity in; the client sets it to the reply length, which rawCall does
  // not pass on.
  std::size_t size = reply.record.size();
  reply.kernReturn = client.callStructMethod(kStructMethod, input, reply.record, size);
  return reply;
}

// The client's offset constants and the program's struct must describe the same record; if either
// changed layout alone, each side would read the other's fields at the wrong bytes.
TEST(SmcUserClient, RecordOffsetsMatchTheProgramsCallRecord) {
  EXPECT_EQ(kRecordSize, sizeof(SMCCallRecord));
  EXPECT_EQ(kKeyOffset, offsetof(SMCCallRecord, key));
  EXPECT_EQ(kDataSizeOffset, offsetof(SMCCallRecord, dataSize));
  EXPECT_EQ(kDataTypeOffset, offsetof(SMCCallRecord, dataType));
  EXPECT_EQ(kAttributesOffset, offsetof(SMCCallRecord, attributes));
  EXPECT_EQ(kResultOffset, offsetof(SMCCallRecord, result));
  EXPECT_EQ(kCommandOffset, offsetof(SMCCallRecord, command));
  EXPECT_EQ(kBytesOffset, offsetof(SMCCallRecord, bytes));
  EXPECT_EQ(kKeyInfoCommand, SMCCallRecord::keyInfoCommand);
  EXPECT_EQ(kReadCommand, SMCCallRecord::readCommand);
}

TEST(SmcUserClient, KeyInfoReplyCarriesSizeTypeAndAttributes) {
  SmcUserClient client;
  client.setKey("B0AC",
                {.dataType = "si16", .dataSize = 2, .value = constant(-1), .attributes = 0xD4});

  // Key-info requests go out with the default dataSize of 0; the reply fills in the key's own
  // size.
  const RawReply reply = rawCall(client, kKeyInfoCommand, "B0AC");

  ASSERT_EQ(reply.kernReturn, iokit::kSuccess);
  const SMCCallRecord record = recordFromBytes(reply.record);
  EXPECT_EQ(record.key, fourCharCode("B0AC"));
  EXPECT_EQ(record.dataSize, 2u);
  EXPECT_EQ(record.dataType, fourCharCode("si16"));
  EXPECT_EQ(record.attributes, 0xD4);
  EXPECT_EQ(record.result, kResultSuccess);
  // The type's bytes as they lie in the record: "si16" least significant first.
  EXPECT_EQ((Bytes{reply.record.begin() + 32, reply.record.begin() + 36}),
            (Bytes{'6', '1', 'i', 's'}));
  // The rest of the reply is zero, not left over from the caller's buffer.
  EXPECT_EQ((Bytes{reply.record.begin() + 48, reply.record.end()}), Bytes(32, 0));
}

TEST(SmcUserClient, ReadReplyCarriesTheEncodedValueAtOffset48) {
  SmcUserClient client;
  client.setKey("B0AC", {.dataType = "si16", .dataSize = 2, .value = constant(-1000)});

  const RawReply reply = rawCall(client, kReadCommand, "B0AC", 2);

  ASSERT_EQ(reply.kernReturn, iokit::kSuccess);
  EXPECT_EQ(reply.record[kResultOffset], kResultSuccess);
  // -1000 as a 16-bit two's-complement value is 65536 - 1000 = 64536 = 0xFC18, stored low byte
  // first as 0x18, 0xFC.
  EXPECT_EQ(reply.record[48], 0x18);
  EXPECT_EQ(reply.record[49], 0xFC);
  // The byte after the two-byte value reads 0, not the 0xEE rawCall put there.
  EXPECT_EQ(reply.record[50], 0x00);
}

TEST(SmcUserClient, FailuresInTheResultByteOrTheKernelReturn) {
  struct Case {
    std::string name;
    KeyDefinition definition;
    std::uint8_t command;
    std::uint32_t requestSize;
    iokit::KernReturn kernReturn;
    std::uint8_t resultByte;
  };
  // Each case fails in one place: either the call returns a kernel error, or it succeeds and the
  // result byte carries the failure. 40000 is out of range because si16 tops out at 32767, and a
  // request size of 4 differs from the key's dataSize of 2.
  const Case cases[] = {
      {"unknown key info", {}, kKeyInfoCommand, 0, iokit::kSuccess, kResultKeyNotFound},
      {"unknown key read", {}, kReadCommand, 2, iokit::kSuccess, kResultKeyNotFound},
      {"key info made to fail in the result byte",
       {.dataType = "si16",
        .dataSize = 2,
        .value = constant(1),
        .keyInfoFailure = CallFailure::resultByte},
       kKeyInfoCommand,
       0,
       iokit::kSuccess,
       kResultError},
      {"key info made to fail in the kernel",
       {.dataType = "si16",
        .dataSize = 2,
        .value = constant(1),
        .keyInfoFailure = CallFailure::kernReturn},
       kKeyInfoCommand,
       0,
       kCallFailed,
       0},
      {"read made to fail in the result byte",
       {.dataType = "si16",
        .dataSize = 2,
        .value = constant(1),
        .readFailure = CallFailure::resultByte},
       kReadCommand,
       2,
       iokit::kSuccess,
       kResultError},
      {"read made to fail in the kernel",
       {.dataType = "si16",
        .dataSize = 2,
        .value = constant(1),
        .readFailure = CallFailure::kernReturn},
       kReadCommand,
       2,
       kCallFailed,
       0},
      {"value absent",
       {.dataType = "si16", .dataSize = 2, .value = [] { return std::optional<double>(); }},
       kReadCommand,
       2,
       iokit::kSuccess,
       kResultError},
      {"no value source",
       {.dataType = "si16", .dataSize = 2},
       kReadCommand,
       2,
       iokit::kSuccess,
       kResultError},
      {"value out of the type's range",
       {.dataType = "si16", .dataSize = 2, .value = constant(40000)},
       kReadCommand,
       2,
       iokit::kSuccess,
       kResultError},
      {"type it can't encode",
       {.dataType = "fp88", .dataSize = 2, .value = constant(1)},
       kReadCommand,
       2,
       iokit::kSuccess,
       kResultError},
      {"read asks for another size",
       {.dataType = "si16", .dataSize = 2, .value = constant(1)},
       kReadCommand,
       4,
       iokit::kSuccess,
       kResultError},
      {"unknown command",
       {.dataType = "si16", .dataSize = 2, .value = constant(1)},
       7,
       0,
       iokit::kSuccess,
       kResultError},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    SmcUserClient client;
    // A default KeyDefinition has dataSize 0, which the loop takes to mean no key at all, so the
    // two unknown-key cases leave the client empty.
    if (testCase.definition.dataSize != 0) {
      client.setKey("B0AC", testCase.definition);
    }
    const RawReply reply = rawCall(client, testCase.command, "B0AC", testCase.requestSize);
    EXPECT_EQ(reply.kernReturn, testCase.kernReturn);
    // When the call itself fails the reply is not inspected, so the 0 given as resultByte in those
    // cases is never compared.
    if (reply.kernReturn == iokit::kSuccess) {
      EXPECT_EQ(reply.record[kResultOffset], testCase.resultByte);
    }
  }
}

TEST(SmcUserClient, RejectsOtherSelectorsAndRecordSizes) {
  SmcUserClient client;
  client.setKey("PSTR", {.dataType = "flt ", .dataSize = 4, .value = constant(1)});
  SMCCallRecord request;
  request.key = fourCharCode("PSTR");
  request.command = kKeyInfoCommand;
  const auto input = recordBytes(request);
  // 96 bytes so the larger-buffer case can offer more than a record's worth of space.
  std::array<std::uint8_t, 96> output{};

  struct Case {
    std::string name;
    std::uint32_t selector;
    std::size_t inputSize;
    std::size_t outputSize;
    iokit::KernReturn expected;
  };
  const Case cases[] = {
      {"method 2, 80 bytes each way", 2, 80, 80, iokit::kSuccess},
      {"a larger reply buffer is fine", 2, 80, 96, iokit::kSuccess},
      {"method 1", 1, 80, 80, iokit::kErrorUnsupported},
      {"method 3", 3, 80, 80, iokit::kErrorUnsupported},
      {"short request", 2, 79, 80, iokit::kErrorBadArgument},
      {"short reply", 2, 80, 79, iokit::kErrorBadArgument},
      {"empty request", 2, 0, 80, iokit::kErrorBadArgument},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    std::size_t size = testCase.outputSize;
    // The request record is 80 bytes and no case asks for more, so longInput stays 80 long and
    // first(inputSize) cuts the short and empty requests from the same valid record.
    Bytes longInput(input.begin(), input.end());
    longInput.resize(std::max<std::size_t>(testCase.inputSize, 80));
    EXPECT_EQ(
        client.callStructMethod(testCase.selector, std::span(longInput).first(testCase.inputSize),
                                std::span(output).first(testCase.outputSize), size),
        testCase.expected);
    if (testCase.expected == iokit::kSuccess) {
      // Even with a 96-byte buffer the reported size is 80, the record's length rather than the
      // buffer's.
      EXPECT_EQ(size, 80u);
    }
  }
}

TEST(SmcUserClient, EncodeProducesLittleEndianBytesInTheKeysType) {
  struct Case {
    double value;
    std::string type;
    std::uint32_t size;
    std::optional<Bytes> expected;
  };
  // Each expected value is the little-endian image of the rounded number: 4660 is 0x1234, giving
  // 0x34, 0x12, and 1.0 as a single-precision float is 0x3F800000, giving 0x00, 0x00, 0x80, 0x3F.
  // Range is judged after rounding, so -0.4 rounds to 0 and fits ui8 while -0.6 rounds to -1 and
  // fails, and 255.6 becomes 256. All four type characters must match and the size must equal the
  // type's width, so "ui8" without its trailing space fails.
  const Case cases[] = {
      {1.0, "flt ", 4, Bytes{0x00, 0x00, 0x80, 0x3F}},
      {100.0, "flt ", 4, Bytes{0x00, 0x00, 0xC8, 0x42}},
      {-2.5, "flt ", 4, Bytes{0x00, 0x00, 0x20, 0xC0}},
      {4660, "ui16", 2, Bytes{0x34, 0x12}},
      {1, "ui32", 4, Bytes{0x01, 0x00, 0x00, 0x00}},
      {128, "ui8 ", 1, Bytes{0x80}},
      {-128, "si8 ", 1, Bytes{0x80}},
      {-1, "si16", 2, Bytes{0xFF, 0xFF}},
      {-1000, "si16", 2, Bytes{0x18, 0xFC}},
      {-1, "si32", 4, Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
      // Rounded to the nearest, halves away from zero.
      {12.4, "ui16", 2, Bytes{12, 0}},
      {12.5, "ui16", 2, Bytes{13, 0}},
      {-1.5, "si8 ", 1, Bytes{0xFE}},
      // Range edges, just inside and just outside.
      {255, "ui8 ", 1, Bytes{0xFF}},
      {255.6, "ui8 ", 1, std::nullopt},
      {-0.4, "ui8 ", 1, Bytes{0x00}},
      {-0.6, "ui8 ", 1, std::nullopt},
      {65535, "ui16", 2, Bytes{0xFF, 0xFF}},
      {65536, "ui16", 2, std::nullopt},
      {4294967295.0, "ui32", 4, Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
      {4294967296.0, "ui32", 4, std::nullopt},
      {127, "si8 ", 1, Bytes{0x7F}},
      {128, "si8 ", 1, std::nullopt},
      {-129, "si8 ", 1, std::nullopt},
      {32767, "si16", 2, Bytes{0xFF, 0x7F}},
      {-32768, "si16", 2, Bytes{0x00, 0x80}},
      {-32769, "si16", 2, std::nullopt},
      {2147483647.0, "si32", 4, Bytes{0xFF, 0xFF, 0xFF, 0x7F}},
      {-2147483648.0, "si32", 4, Bytes{0x00, 0x00, 0x00, 0x80}},
      {2147483648.0, "si32", 4, std::nullopt},
      {1e300, "flt ", 4, std::nullopt},
      {1e300, "si32", 4, std::nullopt},
      // Not numbers, wrong sizes, unknown types.
      {std::nan(""), "flt ", 4, std::nullopt},
      {std::numeric_limits<double>::infinity(), "flt ", 4, std::nullopt},
      {std::nan(""), "ui8 ", 1, std::nullopt},
      {1, "flt ", 2, std::nullopt},
      {1, "ui16", 4, std::nullopt},
      {1, "si8 ", 2, std::nullopt},
      {1, "ui8", 1, std::nullopt},
      {1, "fp88", 2, std::nullopt},
      {1, "", 0, std::nullopt},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.type + " " + std::to_string(testCase.value));
    EXPECT_EQ(encode(testCase.value, testCase.type, testCase.size), testCase.expected);
  }
}

TEST(SmcUserClient, EncodedValuesDecodeToThemselvesThroughTheProgramsClient) {
  struct Case {
    std::string type;
    std::uint32_t size;
    double value;
    double decoded;
  };
  // Values pass through encode on the client side and the program's decoder on the other; 0.1
  // comes back as double(0.1f) because the float type keeps only single precision, and 2019.6
  // comes back as 2020 because encode rounds before storing.
  const Case cases[] = {
      {"flt ", 4, 12.25, 12.25},      {"flt ", 4, -7.5, -7.5},
      {"flt ", 4, 0.1, double(0.1f)}, {"ui8 ", 1, 200, 200},
      {"ui16", 2, 12693, 12693},      {"ui32", 4, 3000000000.0, 3000000000.0},
      {"si8 ", 1, -100, -100},        {"si16", 2, -1889, -1889},
      {"si16", 2, 12693, 12693},      {"si32", 4, -2000000000.0, -2000000000.0},
      {"si16", 2, 2019.6, 2020},      {"ui16", 2, 0, 0},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.type + " " + std::to_string(testCase.value));
    // A fresh bench per case, so each read starts on a newly opened SMC with nothing recorded yet.
    SmcBench bench;
    ASSERT_NE(bench.smc, nullptr);
    bench.client.setKey(
        "TEST",
        {.dataType = testCase.type, .dataSize = testCase.size, .value = constant(testCase.value)});
    EXPECT_EQ(bench.smc->read("TEST"), std::optional<double>(testCase.decoded));
  }
}

TEST(SmcUserClient, RawBytesReachTheDecoderVerbatim) {
  struct Case {
    std::string name;
    std::string type;
    std::uint32_t size;
    Bytes raw;
    std::optional<double> expected;
  };
  const auto nothing = std::optional<double>();
  // rawBytes skip encode, so these cases hand the program's decoder bytes encode would never
  // produce; only the first and last decode. In the last, ui16 gets the single byte 0x05 and still
  // reads as 5, so the byte not served counts as zero.
  const Case cases[] = {
      {"float bytes as they are", "flt ", 4, {0x00, 0x00, 0x80, 0x3F}, 1.0},
      {"fixed point is not decoded", "fp88", 2, {0x00, 0x01}, nothing},
      {"size that does not fit the type", "flt ", 2, {0x00, 0x00}, nothing},
      {"dataSize 0", "si16", 0, {}, nothing},
      {"dataSize above 32", "ui8 ", 40, Bytes(40, 0x01), nothing},
      {"non-ASCII type", "\xE6i16", 2, {0x01, 0x00}, nothing},
      {"fewer bytes served than dataSize", "ui16", 2, {0x05}, 5.0},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    SmcBench bench;
    bench.client.setKey(
        "RAWK", {.dataType = testCase.type, .dataSize = testCase.size, .rawBytes = testCase.raw});
    EXPECT_EQ(bench.smc->read("RAWK"), testCase.expected);
    // The key itself exists: one key-info call and one read, both answered.
    EXPECT_EQ(bench.recording.smcKeyInfoCalls(), 1);
    EXPECT_EQ(bench.recording.smcReads(), std::vector<std::string>{"RAWK"});
  }
}

TEST(SmcUserClient, ProgramsClientReadsKeysThroughTheRecordProtocol) {
  SmcBench bench;
  bench.client.setKey("B0AC", {.dataType = "si16", .dataSize = 2, .value = constant(-483)});

  EXPECT_EQ(bench.smc->read("B0AC"), -483.0);
  EXPECT_EQ(bench.smc->read("B0AC"), -483.0);
  EXPECT_EQ(bench.smc->read("NOPE"), std::nullopt);

  // The first B0AC read takes a key-info call and a read, and the NOPE lookup makes the last call,
  // so the second B0AC read costs a single call and does not ask for key info again.
  ASSERT_EQ(bench.recording.structCalls.size(), 4u);
  for (const auto& call : bench.recording.structCalls) {
    EXPECT_EQ(call.selector, 2u);
    EXPECT_EQ(call.input.size(), 80u);
    EXPECT_EQ(call.result, iokit::kSuccess);
  }
  // "B0AC" little-endian in bytes 0 to 3.
  EXPECT_EQ((Bytes{bench.recording.structCalls[0].input.begin(),
                   bench.recording.structCalls[0].input.begin() + 4}),
            (Bytes{0x43, 0x41, 0x30, 0x42}));
  // Index 3 is the NOPE lookup: its call succeeds at the kernel and reports the miss only in the
  // result byte.
  EXPECT_EQ(bench.recording.structCalls[3].output[kResultOffset], kResultKeyNotFound);
}

TEST(SmcUserClient, KeysCanBeChangedAndRemovedWhileOpen) {
  SmcBench bench;
  bench.client.setKey("PSTR", {.dataType = "flt ", .dataSize = 4, .value = constant(5)});
  EXPECT_EQ(bench.smc->read("PSTR"), 5.0);

  // key returns a pointer into the client's live definitions, so a change shows on the next read
  // without another setKey; getting 6.5 shows the program's client fetches the value afresh
  // instead of keeping the first one.
  bench.client.key("PSTR")->value = constant(6.5);
  EXPECT_EQ(bench.smc->read("PSTR"), 6.5);

  bench.client.key("PSTR")->readFailure = CallFailure::kernReturn;
  // A forced kernel failure on the read call makes the program's read give nothing.
  EXPECT_EQ(bench.smc->read("PSTR"), std::nullopt);

  bench.client.removeKeyForTesting("PSTR");
  EXPECT_EQ(bench.client.key("PSTR"), nullptr);
  // After removal the program's client, which had read this key before, reports nothing rather
  // than an earlier value.
  EXPECT_EQ(bench.smc->read("PSTR"), std::nullopt);
}

}  // namespace
}  // namespace corvane::smc
