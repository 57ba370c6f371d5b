#pragma once

// What the text form and the XML form of a recording share: how deep a value may nest, the
// characters and numbers both print, and the dictionary that keeps a key's first value. For the
// two readers only; everyone else reads recordings through IoregRecording.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "platform/IOKit.h"

namespace corvane::sim::ioreg {

// Deeper nesting than any registry entry has; it bounds the recursion on hostile input.
constexpr int kMaximumDepth = 64;

inline bool isSpace(char character) {
  return character == ' ' || character == '\t' || character == '\r' || character == '\n';
}

inline bool isDigit(char character) {
  return character >= '0' && character <= '9';
}

std::optional<unsigned> hexDigit(char character);

// A dictionary being read, in which a key printed twice keeps its first value. The keys seen so
// far are hashed, so that a recording of hundreds of thousands of properties loads in linear time.
class FirstKeyDictionary {
 public:
  void add(std::string name, iokit::PropertyValue value) {
    if (names.insert(name).second) {
      entries.push_back({std::move(name), std::move(value)});
    }
  }

  [[nodiscard]] iokit::PropertyDictionary take() {
    names.clear();
    return std::move(entries);
  }

 private:
  iokit::PropertyDictionary entries;
  std::unordered_set<std::string> names;
};

// Digits, decimal or 0x hex, optionally after a minus sign, as the registry's signed value. A
// magnitude above the signed range is an unsigned 64-bit print of a negative number and wraps
// back to it; one above the unsigned range is no number.
std::optional<std::int64_t> integerFromText(std::string_view text);

// The first entry of a recording in the text form of `ioreg -r`.
iokit::PropertyDictionary parseTextRecording(std::string_view text);

// The first entry of a recording in the XML form of `ioreg -a`.
iokit::PropertyDictionary parsePlistRecording(std::string_view text);

}  // namespace corvane::sim::ioreg
