/*
 * Tests SMC key access, from its byte helpers up to whole reads against a scripted kernel.
 * fourCharCode packs a key name into a 32-bit code, and decode turns little-endian bytes into a
 * double for a fixed table of types and widths. Each read first asks for the key's information
 * (type and size) and caches it only when that call succeeds. It then sends a read request and
 * decodes the reply with the cached type and size. RecordingIOKit sits between SMC and the kit, so
 * tests can count each kind of call.
 */
#include "src/SMC.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/iokit/UserSpaceIOKit.h"
#include "tests/support/RecordingIOKit.h"

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each character is shifted in from the low end, so "AB" fills only the low bytes (0x4142) and
// "ABCDE" keeps only its last four characters.
TEST(FourCharCode, PutsTheFirstCharacterInTheMostSignificantByte) {
  struct Case {
    const char* name;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"B0AC", 0x42304143}, {"PSTR", 0x50535452},  {"flt ", 0x666C7420},
      {"AB", 0x00004142},   {"ABCDE", 0x42434445}, {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fourCharCode(c.name), c.code);
  }
}

// A type decodes only at exactly its width: "ui16" with 34 12 reads 0x1234 = 4660, while the same
// type with four bytes yields nothing, as does any unsupported type such as three-character "flt".
TEST(Decode, ReadsEachSupportedTypeLittleEndianAtItsSize) {
  struct Case {
    const char* type;
    Bytes bytes;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"flt ", {0x00, 0x00, 0x80, 0x3F}, 1.0},
      {"flt ", {0x00, 0x00, 0xC8, 0x42}, 100.0},
      {"flt ", {0x00, 0x00, 0x80, 0xBF}, -1.0},
      {"ui16", {0x34, 0x12}, 4660.0},
      {"si16", {0xFF, 0xFF}, -1.0},
      {"si16", {0x18, 0xFC}, -1000.0},
      {"si16", {0xFF, 0x7F}, 32767.0},
      {"si8 ", {0x80}, -128.0},
      {"ui8 ", {0x80}, 128.0},
      {"ui32", {0x01, 0x00, 0x00, 0x00}, 1.0},
      {"ui32", {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0},
      {"si32", {0x00, 0x00, 0x00, 0x80}, -2147483648.0},
      // Sizes that do not fit the type.
      {"flt ", {0x00, 0x00}, std::nullopt},
      {"ui16", {0x01, 0x00, 0x00, 0x00}, std::nullopt},
      {"si8 ", {0x01, 0x00}, std::nullopt},
      {"ui32", {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, std::nullopt},
      // Types outside the table, whatever the bytes.
      {"fp88", {0x01, 0x00}, std::nullopt},
      {"sp78", {0x00, 0x19}, std::nullopt},
      {"ui64", {1, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
      {"flt", {0x00, 0x00, 0x80, 0x3F}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " with " + std::to_string(c.bytes.size()) + " bytes");
    EXPECT_EQ(decode(c.bytes, fourCharCode(c.type)), c.expected);
  }
}

TEST(Decode, EmptyBytesYieldNothingForEveryType) {
  for (const char* type : {"flt ", "ui8 ", "ui16", "ui32", "si8 ", "si16", "si32"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(decode({}, fourCharCode(type)), std::nullopt);
  }
}

TEST(Decode, TypeWithANonAsciiByteYieldsNothing) {
  // "ui8 " with its last byte's top bit set, and "flt " with its first.
  EXPECT_EQ(decode(Bytes{0x01}, fourCharCode("ui8 ") | 0x80), std::nullopt);
  EXPECT_EQ(decode(Bytes{0, 0, 0x80, 0x3F}, fourCharCode("flt ") | 0x80000000), std::nullopt);
}

// decode passes IEEE special values through unchanged: 0x7F800000 comes back as infinity and
// 0x7FC00000 as NaN.
TEST(Decode, FloatSpecialValuesPassThrough) {
  const auto infinity = decode(Bytes{0x00, 0x00, 0x80, 0x7F}, fourCharCode("flt "));
  ASSERT_TRUE(infinity.has_value());
  EXPECT_TRUE(std::isinf(*infinity));
  const auto notANumber = decode(Bytes{0x00, 0x00, 0xC0, 0x7F}, fourCharCode("flt "));
  ASSERT_TRUE(notANumber.has_value());
  EXPECT_TRUE(std::isnan(*notANumber));
}

// A user client whose replies the test writes: a key table of raw values, and switches that
// make calls fail either way a call can fail.
class ScriptedSmc final : public iokit::UserClient {
 public:
  // size is the dataSize that key information reports, and it may differ from value's length,
  // which lets tests script keys whose information does not fit.
  struct Key {
    std::string type;
    std::uint32_t size;
    Bytes value;
  };
  std::map<std::string, Key> keys;
  // A failing code is returned with no reply written; when overwriteReply is set, it is returned
  // after the hook writes.
  iokit::KernReturn callResult = iokit::kSuccess;
  // Goes into read replies only; key-information replies echo the request's result.
  std::uint8_t readResultByte = 0;
  std::function<void(std::span<std::uint8_t>)> overwriteReply;

  iokit::KernReturn callStructMethod(std::uint32_t, std::span<const std::uint8_t> input,
                                     std::span<std::uint8_t> output,
                                     std::size_t& outputSize) override {
    if (overwriteReply) {
      overwriteReply(output);
      return callResult;
    }
    if (callResult != iokit::kSuccess) {
      return callResult;
    }
    // input.first<N>() needs at least one whole record in the input; the selector is ignored.
    SMCCallRecord request = recordFromBytes(input.first<sizeof(SMCCallRecord)>());
    // Starting from a copy of the request means any field a branch below leaves alone is echoed
    // back, the command included.
    SMCCallRecord reply = request;
    std::string name;
    // The key code is unpacked most significant byte first, so 0x42304143 becomes "B0AC", the
    // inverse of fourCharCode.
    for (int shift = 24; shift >= 0; shift -= 8) {
      name.push_back(static_cast<char>(request.key >> shift));
    }
    auto found = keys.find(name);
    if (found == keys.end()) {
      reply.result = 0x84;
    } else if (request.command == SMCCallRecord::keyInfoCommand) {
      reply.dataSize = found->second.size;
      reply.dataType = fourCharCode(found->second.type);
      reply.attributes = 0xD0;
      reply.padding = {1, 2, 3};
    } else {
      // At most 32 value bytes fit the reply: a longer value is cut there, and a shorter one
      // leaves the rest as echoed from the request.
      reply.result = readResultByte;
      std::copy_n(found->second.value.begin(),
                  std::min<std::size_t>(32, found->second.value.size()), reply.bytes.begin());
    }
    const auto bytes = recordBytes(reply);
    std::copy(bytes.begin(), bytes.end(), output.begin());
    outputSize = bytes.size();
    return iokit::kSuccess;
  }
};

// Members initialise in declaration order, so kernel exists before recording takes a reference to
// it, and the service is added only after both.
class SMCReadTest : public ::testing::Test {
 protected:
  SMCReadTest() { kernel.addService("AppleSMC", nullptr, &smc); }

  std::unique_ptr<SMC> open() { return SMC::open(recording); }

  ScriptedSmc smc;
  iokit::UserSpaceIOKit kernel;
  testing::RecordingIOKit recording{kernel};
};

// The first read costs a key-information call and a read call, and the second costs only a read,
// three struct calls in all. Changing the stored bytes to 10 27 (0x2710 = 10000) shows that the
// value is fetched every time.
TEST_F(SMCReadTest, AKnownKeyCostsOneCallAfterItsFirstRead) {
  smc.keys["B0AC"] = {"si16", 2, {0x18, 0xFC}};
  auto client = open();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->read("B0AC"), -1000.0);
  smc.keys["B0AC"].value = {0x10, 0x27};
  EXPECT_EQ(client->read("B0AC"), 10000.0);  // values are never cached
  EXPECT_EQ(recording.structCalls.size(), 3u);
  EXPECT_EQ(recording.smcKeyInfoCalls(), 1);
  EXPECT_EQ(recording.smcReads(), (std::vector<std::string>{"B0AC", "B0AC"}));
}

// Pins the 80-byte request: key code little-endian at offset 0, dataSize at 28 and the command
// byte at 42 (9 for key information, 5 for a read). Both use selector 2, and every other byte is
// zero.
TEST_F(SMCReadTest, RequestsCarryTheRecordLayout) {
  smc.keys["B0AC"] = {"si16", 2, {0x01, 0x00}};
  auto client = open();
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->read("B0AC"), 1.0);
  ASSERT_EQ(recording.structCalls.size(), 2u);

  Bytes keyInfo(80, 0);
  keyInfo[0] = 0x43;  // "B0AC" stored little-endian: C A 0 B
  keyInfo[1] = 0x41;
  keyInfo[2] = 0x30;
  keyInfo[3] = 0x42;
  keyInfo[42] = 9;
  Bytes read = keyInfo;
  read[28] = 2;  // the key's dataSize, and nothing else of its key information
  read[42] = 5;
  for (const auto& call : recording.structCalls) {
    EXPECT_EQ(call.selector, 2u);
  }
  EXPECT_EQ(recording.structCalls[0].input, keyInfo);
  EXPECT_EQ(recording.structCalls[1].input, read);
}

// A key-information reply with a nonzero result is not cached, so each read asks again: two
// key-information calls and no read call. Once added, the key is found.
TEST_F(SMCReadTest, UnknownKeyIsNotCachedAndAsksAgain) {
  auto client = open();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->read("PSTR"), std::nullopt);
  EXPECT_EQ(client->read("PSTR"), std::nullopt);
  EXPECT_EQ(recording.smcKeyInfoCalls(), 2);
  EXPECT_TRUE(recording.smcReads().empty());

  // Once the key exists, the next read finds it.
  smc.keys["PSTR"] = {"flt ", 4, {0x00, 0x00, 0xC8, 0x42}};
  EXPECT_EQ(client->read("PSTR"), 100.0);
}

TEST_F(SMCReadTest, FailedKeyInfoCallIsRetriedOnTheNextRead) {
  smc.keys["PDTR"] = {"flt ", 4, {0x00, 0x00, 0x80, 0x3F}};
  auto client = open();
  ASSERT_NE(client, nullptr);
  smc.callResult = iokit::kErrorNotFound;
  EXPECT_EQ(client->read("PDTR"), std::nullopt);
  smc.callResult = iokit::kSuccess;
  EXPECT_EQ(client->read("PDTR"), 1.0);
  EXPECT_EQ(recording.smcKeyInfoCalls(), 2);
}

// Both ways a read can fail, a failing call and a nonzero result byte, yield nothing but keep the
// cached information, so the recovered read needs no new key-information call.
TEST_F(SMCReadTest, FailedReadKeepsTheCachedKeyInfo) {
  smc.keys["PDTR"] = {"flt ", 4, {0x00, 0x00, 0x80, 0x3F}};
  auto client = open();
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->read("PDTR"), 1.0);
  struct Failure {
    const char* what;
    iokit::KernReturn callResult;
    std::uint8_t resultByte;
  };
  for (const auto& failure : {Failure{"call fails", iokit::kErrorNotFound, 0},
                              Failure{"result byte set", iokit::kSuccess, 0x01}}) {
    SCOPED_TRACE(failure.what);
    smc.callResult = failure.callResult;
    smc.readResultByte = failure.resultByte;
    EXPECT_EQ(client->read("PDTR"), std::nullopt);
  }
  smc.callResult = iokit::kSuccess;
  smc.readResultByte = 0;
  EXPECT_EQ(client->read("PDTR"), 1.0);
  EXPECT_EQ(recording.smcKeyInfoCalls(), 1);
}

// read hands the key information to decode, so a mismatch yields nothing. ZERO's one stored byte
// is dropped because dataSize is 0, FP88 names an unsupported type, and SIZE gives flt only 2
// bytes.
TEST_F(SMCReadTest, KeysWhoseInformationDoesNotFitYieldNothing) {
  struct Case {
    const char* name;
    ScriptedSmc::Key key;
  };
  const Case cases[] = {
      {"BIG1", {"ui32", 40, Bytes(32, 0x01)}},  // only 32 bytes reach decode: no type fits
      {"ZERO", {"ui8 ", 0, {0x05}}},
      {"FP88", {"fp88", 2, {0x00, 0x01}}},
      {"SIZE", {"flt ", 2, {0x00, 0x00}}},
  };
  for (const auto& c : cases) {
    smc.keys[c.name] = c.key;
  }
  auto client = open();
  ASSERT_NE(client, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client->read(c.name), std::nullopt);
  }
}

TEST_F(SMCReadTest, ValueIsDecodedWithTheKeyInfoTypeNotTheReadReply) {
  smc.keys["B0AV"] = {"ui16", 2, {0x10, 0x2F}};
  auto client = open();
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->read("B0AV"), 12048.0);
  // A read reply that claims another type and size must not change how the value is read.
  smc.overwriteReply = [](std::span<std::uint8_t> output) {
    SMCCallRecord reply;
    reply.dataType = fourCharCode("flt ");
    reply.dataSize = 4;
    reply.bytes = {0x10, 0x2F, 0x80, 0x3F};
    const auto bytes = recordBytes(reply);
    std::copy(bytes.begin(), bytes.end(), output.begin());
  };
  // Key information is cached from the first read, so only the read call reaches the hook. Its
  // first two bytes decode as ui16 again to 12048 (0x2F10), not as the float the reply claims.
  EXPECT_EQ(client->read("B0AV"), 12048.0);
}

TEST(SMCOpen, FailsWithoutAServiceOrWhenOpeningFails) {
  iokit::UserSpaceIOKit none;
  EXPECT_EQ(SMC::open(none), nullptr);

  // A service without a user client cannot be opened; the service is still released.
  iokit::UserSpaceIOKit unopenable;
  unopenable.addService("AppleSMC", nullptr, nullptr);
  testing::RecordingIOKit recording(unopenable);
  EXPECT_EQ(SMC::open(recording), nullptr);
  // A releaseCount of 1 and no retained services show that the lookup's reference is dropped on
  // the failure path.
  EXPECT_EQ(recording.releaseCount, 1);
  EXPECT_EQ(unopenable.retainedServiceCountForTesting(), 0u);
}

TEST(SMCOpen, KeepsOnlyTheConnectionAndClosesItAtDestruction) {
  ScriptedSmc smc;
  iokit::UserSpaceIOKit kernel;
  kernel.addService("AppleSMC", nullptr, &smc);
  {
    auto client = SMC::open(kernel);
    ASSERT_NE(client, nullptr);
    // The service reference is dropped once the connection is open; only the connection outlives
    // open, and destroying the client closes it.
    EXPECT_EQ(kernel.retainedServiceCountForTesting(), 0u);
    EXPECT_EQ(kernel.openConnectionCountForTesting(), 1u);
  }
  EXPECT_EQ(kernel.openConnectionCountForTesting(), 0u);
}

TEST(SMCRobustness, RandomRepliesYieldAValueOrNothing) {
  ScriptedSmc smc;
  iokit::UserSpaceIOKit kernel;
  kernel.addService("AppleSMC", nullptr, &smc);
  auto client = SMC::open(kernel);
  ASSERT_NE(client, nullptr);
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> resultChoice(0, 3);
  std::uint8_t lastResultByte = 0;
  smc.overwriteReply = [&](std::span<std::uint8_t> output) {
    for (auto& value : output) {
      value = static_cast<std::uint8_t>(byte(random));
    }
    // Let a quarter of the replies pass the result check, so that decode sees random input.
    if (resultChoice(random) != 0) {
      output[40] = 0;
    }
    // Half the key informations name a supported type at a small size, so that random bytes
    // reach every decoder; the rest keep random types and sizes.
    if (resultChoice(random) < 2) {
      static constexpr const char* kTypes[] = {"flt ", "ui8 ", "ui16", "ui32",
                                               "si8 ", "si16", "si32", "fp88"};
      // Offset 32 holds the data type and 28 holds the dataSize. fp88 makes some replies name a
      // type decode rejects, and sizes 0 to 5 straddle every supported width.
      const std::uint32_t type = fourCharCode(kTypes[byte(random) % 8]);
      std::memcpy(output.data() + 32, &type, sizeof type);
      const std::uint32_t size = static_cast<std::uint32_t>(byte(random) % 6);
      std::memcpy(output.data() + 28, &size, sizeof size);
    }
    // Set on every call, so after a successful read it holds the result byte of that read's own
    // reply, the last call read makes.
    lastResultByte = output[40];
  };
  int values = 0;
  for (int round = 0; round < 20000; ++round) {
    // Names cycle through 26 × 7 = 182 distinct keys, so later rounds can reuse key information
    // cached earlier and issue only a read.
    const char name[] = {static_cast<char>('A' + round % 26), '0', 'A',
                         static_cast<char>('A' + round % 7), 0};
    if (client->read(name)) {
      ++values;
      ASSERT_EQ(lastResultByte, 0) << "a value from a reply that reported failure";
    }
  }
  // Some random replies must get through to decode, or the loop tested nothing.
  EXPECT_GT(values, 100);
}

}  // namespace
}  // namespace corvane
