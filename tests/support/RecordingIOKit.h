#pragma once

// Wraps an IOKit and records every call made through it, so that tests can
// count user-client calls and registry fetches and inspect the request bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/IOKit.h"

namespace corvane::testing {

class RecordingIOKit final : public iokit::IOKit {
 public:
  explicit RecordingIOKit(iokit::IOKit& recorded) : inner(recorded) {}

  struct StructCall {
    std::uint32_t selector;
    std::vector<std::uint8_t> input;
    iokit::KernReturn result;
    std::vector<std::uint8_t> output;
  };

  iokit::ServiceHandle getMatchingService(std::string_view className) override;
  iokit::KernReturn serviceOpen(iokit::ServiceHandle service, std::uint32_t type,
                                iokit::ConnectHandle& connection) override;
  iokit::KernReturn connectCallStructMethod(iokit::ConnectHandle connection, std::uint32_t selector,
                                            std::span<const std::uint8_t> input,
                                            std::span<std::uint8_t> output,
                                            std::size_t& outputSize) override;
  iokit::KernReturn serviceClose(iokit::ConnectHandle connection) override;
  iokit::KernReturn objectRelease(iokit::ServiceHandle service) override;
  std::optional<iokit::PropertyValue> registryEntryCreateProperty(iokit::ServiceHandle entry,
                                                                  std::string_view name) override;

  // The structure calls made, in order.
  std::vector<StructCall> structCalls;
  // The names of the registry properties fetched, in order.
  std::vector<std::string> propertyFetches;
  std::vector<std::string> matchedClasses;
  int openCount = 0;
  int closeCount = 0;
  int releaseCount = 0;

  // The SMC key names of the read (command 5) requests made, in order.
  [[nodiscard]] std::vector<std::string> smcReads() const;
  // The number of key-information (command 9) requests made.
  [[nodiscard]] int smcKeyInfoCalls() const;

  void clear();

 private:
  iokit::IOKit& inner;
};

}  // namespace corvane::testing
