// libFuzzer target for the ioreg loader: any bytes at all load as a recording and as one
// property line without reading outside them, and what loads holds up.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <variant>

#include "platform/sim/EmulatedMacBook.h"
#include "platform/sim/IoregRecording.h"
#include "tests/support/FuzzCheck.h"

namespace {

using corvane::iokit::PropertyArray;
using corvane::iokit::PropertyDictionary;
using corvane::iokit::PropertyValue;

using corvane::testing::check;

// No dictionary, at any depth, holds a key twice: the first print of a key is the one kept.
void checkKeysOnce(const PropertyValue& value) {
  if (const auto* entries = std::get_if<PropertyDictionary>(&value.value)) {
    std::unordered_set<std::string_view> names;
    for (const auto& entry : *entries) {
      check(names.insert(entry.key).second);
      checkKeysOnce(entry.value);
    }
  } else if (const auto* elements = std::get_if<PropertyArray>(&value.value)) {
    for (const PropertyValue& element : *elements) {
      checkKeysOnce(element);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::sim;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  PropertyDictionary properties = parseIoregRecording(text);
  checkKeysOnce(PropertyValue{properties});
  // Loading is a pure function of the text.
  check(parseIoregRecording(text) == properties);

  // The entry serves the recording as loaded, in its order.
  BatteryEntry entry;
  entry.replaceAll(properties);
  check(entry.properties() == properties);
  for (const auto& [name, value] : properties) {
    check(entry.property(name) == value);
  }

  if (const auto line = parsePropertyLine(text)) {
    check(text.find('"') != std::string_view::npos);
    if (line->value) {
      checkKeysOnce(*line->value);
    }
  }
  return 0;
}
