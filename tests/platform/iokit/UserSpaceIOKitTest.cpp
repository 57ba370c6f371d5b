/*
 * Exercises UserSpaceIOKit, which keeps registered services, each with an optional registry entry
 * and an optional user client, and hands out numeric handles to them. A caller matches a service
 * by class name to get a retained handle. It opens that handle into a connection, passes struct
 * calls through the connection to the user client, and reads properties through the handle from
 * the entry. Releasing a handle or closing a connection makes it unusable. Two fakes record what
 * reaches them, so each test checks both the return codes and whether the fake was consulted at
 * all.
 */
#include "platform/iokit/UserSpaceIOKit.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace corvane::iokit {
namespace {

// Echoes input into output, copying min(input, output) bytes, and records the selector and the
// output span's size, so a test can see how much room the call really passed on; with 3 input
// bytes and a 4-byte span it copies 3 and reports 3.
class FakeEchoUserClient final : public UserClient {
 public:
  KernReturn callStructMethod(std::uint32_t selector, std::span<const std::uint8_t> input,
                              std::span<std::uint8_t> output, std::size_t& outputSize) override {
    lastSelector = selector;
    lastOutputCapacity = output.size();
    const std::size_t count = std::min(input.size(), output.size());
    std::copy_n(input.begin(), count, output.begin());
    outputSize = count;
    return kSuccess;
  }
  std::uint32_t lastSelector = 0;
  std::size_t lastOutputCapacity = 0;
};

// Answers only "Voltage", with 12000, and counts every lookup, misses included, so tests can tell
// whether a property request reached the entry.
class FakeEntry final : public RegistryEntry {
 public:
  std::optional<PropertyValue> property(std::string_view name) override {
    ++fetches;
    if (name == "Voltage") {
      return PropertyValue{std::int64_t{12000}};
    }
    return std::nullopt;
  }
  int fetches = 0;
};

struct Kernel {
  Kernel() {
    io.addService("AppleSMC", nullptr, &client);
    io.addService("AppleSmartBattery", &entry, nullptr);
    io.addService("AppleSMC", &entry, nullptr);  // a second of the class: never matched
  }
  // Declared before io, so io is destroyed first and the pointers handed to addService stay valid
  // for io's whole life.
  FakeEchoUserClient client;
  FakeEntry entry;
  UserSpaceIOKit io;
};

TEST(UserSpaceIOKit, MatchingFindsTheFirstServiceOfTheClassOrNone) {
  Kernel kernel;
  const ServiceHandle smc = kernel.io.getMatchingService("AppleSMC");
  const ServiceHandle again = kernel.io.getMatchingService("AppleSMC");
  EXPECT_NE(smc, 0u);
  EXPECT_NE(again, smc) << "every match is a retain of its own";
  EXPECT_EQ(kernel.io.getMatchingService("AppleSmartBatteryX"), 0u);
  EXPECT_EQ(kernel.io.getMatchingService(""), 0u);
  // Only the two successful matches retain; the unknown class and the empty name add nothing to
  // the count.
  EXPECT_EQ(kernel.io.retainedServiceCountForTesting(), 2u);
  // The first "AppleSMC" has a user client and no properties.
  EXPECT_EQ(kernel.io.registryEntryCreateProperty(smc, "Voltage"), std::nullopt);
  // Zero fetches shows the lookup went to the first "AppleSMC", which has no entry, not to the
  // later one that shares FakeEntry.
  EXPECT_EQ(kernel.entry.fetches, 0);
}

TEST(UserSpaceIOKit, OpeningNeedsAUserClientAndTypeZero) {
  struct Case {
    std::string name;
    std::string className;
    std::uint32_t type;
    bool isReleasedFirst;
    KernReturn expected;
  };
  const Case cases[] = {
      {"SMC, type 0", "AppleSMC", 0, false, kSuccess},
      {"SMC, type 1", "AppleSMC", 1, false, kErrorUnsupported},
      {"entry without a user client", "AppleSmartBattery", 0, false, kErrorUnsupported},
      {"released service", "AppleSMC", 0, true, kErrorBadArgument},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Kernel kernel;
    const ServiceHandle service = kernel.io.getMatchingService(testCase.className);
    // Releasing first leaves a stale handle, which the case expects to fail as a bad argument
    // rather than as unsupported.
    if (testCase.isReleasedFirst) {
      EXPECT_EQ(kernel.io.objectRelease(service), kSuccess);
    }
    // 77 is a marker: serviceOpen must write the handle only on success, so a failure is checked
    // by the marker surviving.
    ConnectHandle connection = 77;
    EXPECT_EQ(kernel.io.serviceOpen(service, testCase.type, connection), testCase.expected);
    if (testCase.expected == kSuccess) {
      EXPECT_NE(connection, 77u);
      EXPECT_EQ(kernel.io.openConnectionCountForTesting(), 1u);
    } else {
      EXPECT_EQ(connection, 77u) << "left unchanged on failure";
      EXPECT_EQ(kernel.io.openConnectionCountForTesting(), 0u);
    }
  }
}

TEST(UserSpaceIOKit, CallsReachTheUserClientOnlyThroughAnOpenConnection) {
  Kernel kernel;
  const ServiceHandle service = kernel.io.getMatchingService("AppleSMC");
  ConnectHandle connection = 0;
  ASSERT_EQ(kernel.io.serviceOpen(service, 0, connection), kSuccess);
  // The connection outlives the service's release.
  EXPECT_EQ(kernel.io.objectRelease(service), kSuccess);

  const std::array<std::uint8_t, 3> input = {1, 2, 3};
  std::array<std::uint8_t, 8> output{};
  // The offered size 4 is below the 8-byte buffer; the fake sees a 4-byte span, copies min(3, 4) =
  // 3 bytes and the size comes back as 3.
  std::size_t size = 4;
  EXPECT_EQ(kernel.io.connectCallStructMethod(connection, 2, input, output, size), kSuccess);
  EXPECT_EQ(kernel.client.lastSelector, 2u);
  EXPECT_EQ(kernel.client.lastOutputCapacity, 4u) << "only the size the caller offered";
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(output[2], 3);

  size = 9;
  EXPECT_EQ(kernel.io.connectCallStructMethod(connection, 2, input, output, size),
            kErrorBadArgument)
      << "a size beyond the buffer";
  size = 8;
  // connection + 1 was never opened, so it reads as not open.
  EXPECT_EQ(kernel.io.connectCallStructMethod(connection + 1, 2, input, output, size),
            kErrorNotOpen);

  EXPECT_EQ(kernel.io.serviceClose(connection), kSuccess);
  // A second close of the same connection fails, and calls through it fail from then on.
  EXPECT_EQ(kernel.io.serviceClose(connection), kErrorNotOpen);
  EXPECT_EQ(kernel.io.connectCallStructMethod(connection, 2, input, output, size), kErrorNotOpen);
  EXPECT_EQ(kernel.io.openConnectionCountForTesting(), 0u);
  // The service was released earlier and the connection is now closed, so nothing stays open or
  // retained.
  EXPECT_EQ(kernel.io.retainedServiceCountForTesting(), 0u);
}

TEST(UserSpaceIOKit, PropertiesAreFetchedAfreshWhileTheEntryIsRetained) {
  Kernel kernel;
  const ServiceHandle battery = kernel.io.getMatchingService("AppleSmartBattery");
  // Each request goes back to the entry: three requests, the miss included, make three fetches, so
  // nothing is cached.
  EXPECT_EQ(kernel.io.registryEntryCreateProperty(battery, "Voltage"),
            PropertyValue{std::int64_t{12000}});
  EXPECT_EQ(kernel.io.registryEntryCreateProperty(battery, "Voltage"),
            PropertyValue{std::int64_t{12000}});
  EXPECT_EQ(kernel.io.registryEntryCreateProperty(battery, "Amperage"), std::nullopt);
  EXPECT_EQ(kernel.entry.fetches, 3);

  EXPECT_EQ(kernel.io.objectRelease(battery), kSuccess);
  // A second release of the same handle fails; afterwards the stale handle and handle 0 return
  // nothing without reaching the entry, so fetches stays at 3.
  EXPECT_EQ(kernel.io.objectRelease(battery), kErrorBadArgument);
  EXPECT_EQ(kernel.io.registryEntryCreateProperty(battery, "Voltage"), std::nullopt);
  EXPECT_EQ(kernel.io.registryEntryCreateProperty(0, "Voltage"), std::nullopt);
  EXPECT_EQ(kernel.entry.fetches, 3);
}

TEST(PropertyValue, EachAccessorAnswersOnlyForItsOwnKind) {
  const PropertyValue dictionary{
      PropertyDictionary{{"Watts", PropertyValue{std::int64_t{96}}}, {"On", PropertyValue{true}}}};
  struct Case {
    std::string name;
    PropertyValue value;
    std::optional<std::int64_t> integer;
    std::optional<bool> boolean;
    bool isDictionary;
  };
  // Zero and false are included so that a zero or false value is not taken for a missing one.
  const Case cases[] = {
      {"integer", PropertyValue{std::int64_t{-483}}, -483, std::nullopt, false},
      {"zero", PropertyValue{std::int64_t{0}}, 0, std::nullopt, false},
      {"true", PropertyValue{true}, std::nullopt, true, false},
      {"false", PropertyValue{false}, std::nullopt, false, false},
      {"text", PropertyValue{std::string("1")}, std::nullopt, std::nullopt, false},
      {"data", PropertyValue{PropertyData{1}}, std::nullopt, std::nullopt, false},
      {"array", PropertyValue{PropertyArray{PropertyValue{std::int64_t{1}}}}, std::nullopt,
       std::nullopt, false},
      {"dictionary", dictionary, std::nullopt, std::nullopt, true},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(testCase.value.integer(), testCase.integer);
    EXPECT_EQ(testCase.value.boolean(), testCase.boolean);
    EXPECT_EQ(testCase.value.dictionary() != nullptr, testCase.isDictionary);
    // find on anything but a dictionary gives nullptr, the same as a missing key.
    EXPECT_EQ(testCase.value.find("Watts") != nullptr, testCase.isDictionary);
  }
  EXPECT_EQ(dictionary.find("Watts")->integer(), 96);
  EXPECT_EQ(dictionary.find("On")->boolean(), true);
  // Keys match case-sensitively: "watts" does not find "Watts".
  EXPECT_EQ(dictionary.find("watts"), nullptr);
}

}  // namespace
}  // namespace corvane::iokit
