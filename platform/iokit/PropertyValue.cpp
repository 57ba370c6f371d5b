/*
 * Typed reads of a property value: each accessor gives the alternative it names only when the
 * variant holds it, and empty or null otherwise, with no conversion.
 */
#include "platform/IOKit.h"

namespace corvane::iokit {

std::optional<std::int64_t> PropertyValue::integer() const {
  if (const auto* number = std::get_if<std::int64_t>(&value)) {
    return *number;
  }
  return std::nullopt;
}

std::optional<bool> PropertyValue::boolean() const {
  if (const auto* flag = std::get_if<bool>(&value)) {
    return *flag;
  }
  return std::nullopt;
}

const PropertyDictionary* PropertyValue::dictionary() const {
  return std::get_if<PropertyDictionary>(&value);
}

const PropertyValue* PropertyValue::find(std::string_view key) const {
  const PropertyDictionary* entries = dictionary();
  if (entries == nullptr) {
    return nullptr;
  }
  // Linear scan; the first entry whose name equals the key wins.
  for (const auto& [name, entry] : *entries) {
    if (name == key) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace corvane::iokit
