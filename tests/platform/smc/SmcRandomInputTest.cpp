// Bad input from the SMC side gets an absent value and nothing else: replies
// of random bytes and key tables of random types, sizes and values never make
// the program's client read outside a record (checked under the sanitizers),
// and every value it does return is the one the reply's bytes encode.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/iokit/UserSpaceIOKit.h"
#include "platform/smc/SmcUserClient.h"
#include "src/SMC.h"
#include "tests/support/RecordingIOKit.h"

namespace corvane::smc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Answers every call with random bytes: random kernel returns, result bytes, sizes.
class FakeRandomUserClient final : public iokit::UserClient {
 public:
  explicit FakeRandomUserClient(std::uint32_t seed) : random(seed) {}

  iokit::KernReturn callStructMethod(std::uint32_t, std::span<const std::uint8_t> input,
                                     std::span<std::uint8_t> output,
                                     std::size_t& outputSize) override {
    for (auto& byte : output) {
      byte = static_cast<std::uint8_t>(random());
    }
    // Key information of a type the client decodes, half of the time, so that reads follow.
    if (input.size() > kCommandOffset && input[kCommandOffset] == kKeyInfoCommand &&
        random() % 2 == 0 && output.size() >= kRecordSize) {
      const std::uint32_t types[] = {fourCharCode("flt "), fourCharCode("ui8 "),
                                     fourCharCode("ui16"), fourCharCode("si16"),
                                     fourCharCode("si32")};
      const std::uint32_t type = types[random() % std::size(types)];
      const std::uint32_t size = random() % 2 == 0 ? 1u << (random() % 3) : random() % 64;
      std::memcpy(output.data() + kDataTypeOffset, &type, sizeof type);
      std::memcpy(output.data() + kDataSizeOffset, &size, sizeof size);
    }
    // A clean result byte in three replies of four, and a failed call in one of five, so that
    // most replies (three in five) get as far as decoding.
    if (random() % 4 != 0 && !output.empty() && output.size() > kResultOffset) {
      output[kResultOffset] = 0;
    }
    // Sizes of the kind a real reply's size carries; the client must not care.
    outputSize = random() % 2 == 0 ? output.size() : random() % 200;
    return random() % 5 == 0 ? kCallFailed : iokit::kSuccess;
  }

 private:
  std::mt19937 random;
};

bool sameValue(std::optional<double> a, std::optional<double> b) {
  if (a.has_value() != b.has_value()) {
    return false;
  }
  if (!a) {
    return true;
  }
  return std::isnan(*a) ? std::isnan(*b) : *a == *b;
}

TEST(SmcRandomInput, RandomRepliesYieldTheDecodedReplyOrNothing) {
  int values = 0;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    FakeRandomUserClient client(seed);
    iokit::UserSpaceIOKit kernel;
    kernel.addService("AppleSMC", nullptr, &client);
    testing::RecordingIOKit recording(kernel);
    auto smc = SMC::open(recording);
    ASSERT_NE(smc, nullptr);

    // The key information the client took from the first clean key-info reply of each key.
    std::map<std::uint32_t, SMCCallRecord> keyInfo;
    const char* names[] = {"PSTR", "PDTR", "B0AV", "B0AC", "TEST"};
    for (int read = 0; read < 200; ++read) {
      const std::string name = names[read % 5];
      const std::size_t before = recording.structCalls.size();
      const std::optional<double> value = smc->read(name);

      std::optional<double> expected;
      for (std::size_t index = before; index < recording.structCalls.size(); ++index) {
        const auto& call = recording.structCalls[index];
        ASSERT_EQ(call.input.size(), kRecordSize);
        ASSERT_EQ(call.output.size(), kRecordSize);
        const SMCCallRecord reply =
            recordFromBytes(std::span<const std::uint8_t, 80>(call.output.data(), kRecordSize));
        const bool isClean = call.result == iokit::kSuccess && reply.result == 0;
        const std::uint32_t code = fourCharCode(name);
        if (call.input[kCommandOffset] == kKeyInfoCommand) {
          if (isClean) {
            keyInfo.emplace(code, reply);
          }
          continue;
        }
        ASSERT_TRUE(keyInfo.contains(code)) << "a read without key information";
        const SMCCallRecord& info = keyInfo.at(code);
        const std::size_t count = std::min<std::size_t>(info.dataSize, 32);
        if (isClean) {
          expected = decode(std::span(reply.bytes).first(count), info.dataType);
        }
      }
      EXPECT_TRUE(sameValue(value, expected)) << name << " read " << read;
      values += value.has_value() ? 1 : 0;
    }
  }
  // Random replies do get through to decoding now and then: the check above is not idle.
  EXPECT_GT(values, 20);
}

TEST(SmcRandomInput, RandomKeyTablesYieldTheirValueOrNothing) {
  const std::string types[] = {"flt ", "ui8 ", "ui16", "ui32", "si8 ", "si16", "si32",
                               "fp88", "sp78", "flag", "ch8*", "{hdi", "",     "ui8"};
  std::mt19937 random(7);
  int values = 0;
  for (int table = 0; table < 200; ++table) {
    SCOPED_TRACE("table " + std::to_string(table));
    SmcUserClient client;
    iokit::UserSpaceIOKit kernel;
    kernel.addService("AppleSMC", nullptr, &client);
    auto smc = SMC::open(kernel);
    ASSERT_NE(smc, nullptr);

    struct Entry {
      std::string name;
      KeyDefinition definition;
    };
    std::vector<Entry> entries;
    for (int key = 0; key < 12; ++key) {
      KeyDefinition definition;
      if (random() % 6 == 0) {
        for (int index = 0; index < 4; ++index) {
          definition.dataType.push_back(static_cast<char>(random()));
        }
      } else {
        definition.dataType = types[random() % std::size(types)];
      }
      const auto natural = std::find(std::begin(types), std::begin(types) + 7, definition.dataType);
      definition.dataSize =
          natural != std::begin(types) + 7 && random() % 2 == 0
              ? std::array{4u, 1u, 2u, 4u, 1u, 2u, 4u}[natural - std::begin(types)]
              : random() % 41;
      definition.attributes = static_cast<std::uint8_t>(random());
      if (random() % 3 == 0) {
        Bytes raw(random() % 41);
        for (auto& byte : raw) {
          byte = static_cast<std::uint8_t>(random());
        }
        definition.rawBytes = raw;
      } else {
        const double choices[] = {
            0.0,          -1.0,
            1e10,         -1e10,
            std::nan(""), 65535.0,
            -32768.5,     static_cast<double>(static_cast<std::int32_t>(random())) / 7};
        const double value = choices[random() % std::size(choices)];
        definition.value = [value] { return std::optional<double>(value); };
      }
      const CallFailure failures[] = {CallFailure::none, CallFailure::none, CallFailure::none,
                                      CallFailure::kernReturn, CallFailure::resultByte};
      definition.keyInfoFailure = failures[random() % 5];
      definition.readFailure = failures[random() % 5];
      std::string name = "K";
      name += std::to_string(100 + key);  // appended: GCC 12 warns wrongly on "K" + string
      client.setKey(name, definition);
      entries.push_back({std::move(name), std::move(definition)});
    }

    for (const Entry& entry : entries) {
      SCOPED_TRACE(entry.name + " of type \"" + entry.definition.dataType + "\" size " +
                   std::to_string(entry.definition.dataSize));
      const KeyDefinition& definition = entry.definition;
      std::optional<double> expected;
      if (definition.keyInfoFailure == CallFailure::none &&
          definition.readFailure == CallFailure::none) {
        // What the record's value bytes hold: the served bytes, then zeros, 32 at most.
        Bytes bytes(std::min<std::size_t>(definition.dataSize, 32), 0);
        if (definition.rawBytes) {
          std::copy_n(definition.rawBytes->begin(),
                      std::min(bytes.size(), definition.rawBytes->size()), bytes.begin());
          expected = decode(bytes, fourCharCode(definition.dataType));
        } else if (auto encoded =
                       encode(*definition.value(), definition.dataType, definition.dataSize)) {
          expected = decode(*encoded, fourCharCode(definition.dataType));
        }
      }
      EXPECT_TRUE(sameValue(smc->read(entry.name), expected));
      values += expected.has_value() ? 1 : 0;
      EXPECT_TRUE(sameValue(smc->read(entry.name), expected)) << "second read";
    }
    EXPECT_EQ(smc->read("NONE"), std::nullopt);
  }
  EXPECT_GT(values, 50);
}

}  // namespace
}  // namespace corvane::smc
