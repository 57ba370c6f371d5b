/*
 * Reads ioreg's text form. TextParser walks one line with a single position. line() takes the
 * quoted name, the '=' and one value; value() picks a string, dictionary, array, data or bare word
 * by its first character and recurses under a depth bound. parseTextRecording() cuts a recording
 * into lines and parses each alone, so a bad line is skipped rather than ending the read, and it
 * stops at the second `+-o` header.
 */
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/sim/IoregForms.h"
#include "platform/sim/IoregRecording.h"

namespace corvane::sim {

namespace ioreg {

namespace {

using iokit::PropertyArray;
using iokit::PropertyData;
using iokit::PropertyValue;

// The text form: one line, or one value inside it.
class TextParser {
 public:
  explicit TextParser(std::string_view input) : text(input) {}

  std::optional<PropertyLine> line() {
    while (position < text.size() && (isSpace(text[position]) || text[position] == '|')) {
      ++position;
    }
    auto name = quoted();
    if (!name) {
      return std::nullopt;
    }
    skipSpaces();
    if (!consume('=')) {
      return std::nullopt;
    }
    skipSpaces();
    PropertyLine result{std::move(*name), std::nullopt};
    // Nothing after the '=' gives a line with an empty value, which Script.cpp's battery lines
    // turn into a removal; any text left after a value rejects the line.
    if (!atEnd()) {
      auto parsed = value(0);
      if (!parsed) {
        return std::nullopt;
      }
      result.value = std::move(*parsed);
      skipSpaces();
      if (!atEnd()) {
        return std::nullopt;
      }
    }
    return result;
  }

 private:
  bool atEnd() const { return position >= text.size(); }
  char peek() const { return atEnd() ? '\0' : text[position]; }

  void skipSpaces() {
    while (!atEnd() && isSpace(text[position])) {
      ++position;
    }
  }

  bool consume(char character) {
    // peek() gives '\0' at the end, so the end check keeps a request for '\0' from matching past
    // the text.
    if (peek() != character || atEnd()) {
      return false;
    }
    ++position;
    return true;
  }

  // "..." without escapes: ioreg prints texts as they are.
  std::optional<std::string> quoted() {
    if (!consume('"')) {
      return std::nullopt;
    }
    // The text ends at the very next quote, and a missing closing quote fails.
    const std::size_t end = text.find('"', position);
    if (end == std::string_view::npos) {
      return std::nullopt;
    }
    std::string result(text.substr(position, end - position));
    position = end + 1;
    return result;
  }

  std::optional<PropertyValue> value(int depth) {
    if (depth > kMaximumDepth) {
      return std::nullopt;
    }
    switch (peek()) {
      case '"': {
        auto content = quoted();
        if (!content) {
          return std::nullopt;
        }
        return PropertyValue{std::move(*content)};
      }
      case '{':
        return dictionary(depth);
      case '(':
        return array(depth);
      case '<':
        return data();
      default:
        return scalar();
    }
  }

  std::optional<PropertyValue> scalar() {
    const std::size_t start = position;
    // A bare word runs to a space or to a separator, so `Yes,` and `12)` leave the separator for
    // the caller. Anything but Yes, No or an integer fails, the empty word included.
    while (!atEnd() && !isSpace(peek()) && peek() != ',' && peek() != '}' && peek() != ')') {
      ++position;
    }
    const std::string_view word = text.substr(start, position - start);
    if (word == "Yes") {
      return PropertyValue{true};
    }
    if (word == "No") {
      return PropertyValue{false};
    }
    if (auto number = integerFromText(word)) {
      return PropertyValue{*number};
    }
    return std::nullopt;
  }

  std::optional<PropertyValue> dictionary(int depth) {
    consume('{');
    FirstKeyDictionary entries;
    skipSpaces();
    if (consume('}')) {
      return PropertyValue{entries.take()};
    }
    while (true) {
      skipSpaces();
      auto key = quoted();
      if (!key) {
        return std::nullopt;
      }
      skipSpaces();
      if (!consume('=')) {
        return std::nullopt;
      }
      skipSpaces();
      // An entry that ioreg printed without a value is left out: nothing is known of it.
      if (peek() != ',' && peek() != '}') {
        auto entry = value(depth + 1);
        if (!entry) {
          return std::nullopt;
        }
        // Example: {"A"=,"B"=1} gives one entry, B = 1; a repeated key keeps its first value.
        entries.add(std::move(*key), std::move(*entry));
      }
      skipSpaces();
      if (consume('}')) {
        return PropertyValue{entries.take()};
      }
      // A trailing comma fails, since the next round wants a quoted key and finds '}'.
      if (!consume(',')) {
        return std::nullopt;
      }
    }
  }

  std::optional<PropertyValue> array(int depth) {
    consume('(');
    PropertyArray elements;
    skipSpaces();
    if (consume(')')) {
      return PropertyValue{std::move(elements)};
    }
    while (true) {
      skipSpaces();
      // An element without a value can't be left out without shifting the others.
      auto element = value(depth + 1);
      if (!element) {
        return std::nullopt;
      }
      elements.push_back(std::move(*element));
      skipSpaces();
      if (consume(')')) {
        return PropertyValue{std::move(elements)};
      }
      // Example: (1,,2) fails at the empty element, and (1,2,) fails at the ')' after the last
      // comma, both as empty words in scalar().
      if (!consume(',')) {
        return std::nullopt;
      }
    }
  }

  // <00ff...> in hex, or <"text"> for data that ioreg found printable.
  std::optional<PropertyValue> data() {
    consume('<');
    PropertyData bytes;
    // <"text"> takes the bytes of the text unchanged.
    if (peek() == '"') {
      auto content = quoted();
      if (!content || !consume('>')) {
        return std::nullopt;
      }
      bytes.assign(content->begin(), content->end());
      return PropertyValue{std::move(bytes)};
    }
    // Hex digits come in pairs with nothing between them: <0aff> gives 0x0a then 0xff, while an
    // odd count or a space fails because the low digit is not hex.
    while (!atEnd() && peek() != '>') {
      const auto high = hexDigit(peek());
      ++position;
      const auto low = hexDigit(peek());
      if (!high || !low || atEnd()) {
        return std::nullopt;
      }
      ++position;
      bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }
    if (!consume('>')) {
      return std::nullopt;
    }
    return PropertyValue{std::move(bytes)};
  }

  std::string_view text;
  std::size_t position = 0;
};

}  // namespace

iokit::PropertyDictionary parseTextRecording(std::string_view text) {
  FirstKeyDictionary properties;
  bool isInsideEntry = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    const std::size_t first = line.find_first_not_of(" \t|");
    // `+-o ` after the tree's spaces and bars is an entry header. Lines before the first header
    // are still read; the second header ends the read, so later entries add nothing.
    if (first != std::string_view::npos && line.substr(first).starts_with("+-o ")) {
      if (isInsideEntry) {
        break;
      }
      isInsideEntry = true;
      continue;
    }
    // A line with no value is skipped, so a property ioreg couldn't print is absent from the
    // result.
    if (auto property = TextParser(line).line(); property && property->value) {
      properties.add(std::move(property->name), std::move(*property->value));
    }
  }
  return properties.take();
}

}  // namespace ioreg

std::optional<PropertyLine> parsePropertyLine(std::string_view line) {
  return ioreg::TextParser(line).line();
}

}  // namespace corvane::sim
