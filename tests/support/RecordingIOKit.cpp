/*
 * Forwards every IOKit call unchanged to the wrapped IOKit and records it along the way: matched
 * class names, fetched property names, counts of opens, closes and releases, and for each struct
 * call its selector, input, result and output bytes. smcReads() and smcKeyInfoCalls() then pick
 * SMC requests out of the recorded inputs by their command byte. clear() resets only the records;
 * whatever state the wrapped IOKit keeps is untouched.
 */
#include "tests/support/RecordingIOKit.h"

namespace corvane::testing {

namespace {

// Index of the command byte in a struct call's input; an input of this many bytes or fewer is
// never counted as an SMC request.
constexpr std::size_t kCommandOffset = 42;

// Gives empty for inputs shorter than four bytes; otherwise the first four bytes in reverse order,
// so bytes 'D','C','B','A' give "ABCD".
std::string keyName(const std::vector<std::uint8_t>& input) {
  if (input.size() < 4) {
    return {};
  }
  // The key code is stored little-endian, so its first character is byte 3.
  return std::string{static_cast<char>(input[3]), static_cast<char>(input[2]),
                     static_cast<char>(input[1]), static_cast<char>(input[0])};
}

}  // namespace

iokit::ServiceHandle RecordingIOKit::getMatchingService(std::string_view className) {
  matchedClasses.emplace_back(className);
  return inner.getMatchingService(className);
}

iokit::KernReturn RecordingIOKit::serviceOpen(iokit::ServiceHandle service, std::uint32_t type,
                                              iokit::ConnectHandle& connection) {
  ++openCount;
  return inner.serviceOpen(service, type, connection);
}

iokit::KernReturn RecordingIOKit::connectCallStructMethod(iokit::ConnectHandle connection,
                                                          std::uint32_t selector,
                                                          std::span<const std::uint8_t> input,
                                                          std::span<std::uint8_t> output,
                                                          std::size_t& outputSize) {
  // The input is copied before the call, so later reuse of the caller's buffer does not change the
  // record; result holds 0 only until the inner call returns.
  StructCall call{selector, {input.begin(), input.end()}, 0, {}};
  call.result = inner.connectCallStructMethod(connection, selector, input, output, outputSize);
  // Copies the whole output span rather than outputSize bytes, so the record always has the
  // buffer's full length.
  call.output.assign(output.begin(), output.end());
  structCalls.push_back(std::move(call));
  return structCalls.back().result;
}

iokit::KernReturn RecordingIOKit::serviceClose(iokit::ConnectHandle connection) {
  ++closeCount;
  return inner.serviceClose(connection);
}

iokit::KernReturn RecordingIOKit::objectRelease(iokit::ServiceHandle service) {
  ++releaseCount;
  return inner.objectRelease(service);
}

std::optional<iokit::PropertyValue> RecordingIOKit::registryEntryCreateProperty(
    iokit::ServiceHandle entry, std::string_view name) {
  propertyFetches.emplace_back(name);
  return inner.registryEntryCreateProperty(entry, name);
}

std::vector<std::string> RecordingIOKit::smcReads() const {
  std::vector<std::string> names;
  for (const auto& call : structCalls) {
    // The size check guarantees that index 42 exists before it is read.
    if (call.input.size() > kCommandOffset && call.input[kCommandOffset] == 5) {
      names.push_back(keyName(call.input));
    }
  }
  return names;
}

int RecordingIOKit::smcKeyInfoCalls() const {
  int count = 0;
  for (const auto& call : structCalls) {
    if (call.input.size() > kCommandOffset && call.input[kCommandOffset] == 9) {
      ++count;
    }
  }
  return count;
}

void RecordingIOKit::clear() {
  structCalls.clear();
  propertyFetches.clear();
  matchedClasses.clear();
  // Chained assignment zeroes all three counters.
  openCount = closeCount = releaseCount = 0;
}

}  // namespace corvane::testing
