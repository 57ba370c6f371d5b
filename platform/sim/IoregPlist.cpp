/*
 * Reads the first registry entry out of an XML property list as `ioreg -a` prints it, with one
 * cursor over the text. tag() steps over comments and declarations to the next element,
 * textUntilClosing() takes character data up to a matching close, and value() recurses through
 * dictionary() and array() under a depth bound. entry() finds the root dictionary and reads its
 * key and value pairs one at a time, so anything malformed or cut short ends the entry with the
 * properties read before it. Attributes are ignored; only element names matter.
 */
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/sim/IoregForms.h"

namespace corvane::sim::ioreg {

namespace {

using iokit::PropertyArray;
using iokit::PropertyData;
using iokit::PropertyDictionary;
using iokit::PropertyValue;

// The XML form: a property list whose root array holds the entry's dictionary.
class PlistParser {
 public:
  explicit PlistParser(std::string_view input) : text(input) {}

  // Accepts either a root dictionary or a non-empty root array whose first element is the
  // dictionary. No `<plist`, an empty array or any other root gives no properties.
  PropertyDictionary entry() {
    FirstKeyDictionary properties;
    const std::size_t plist = text.find("<plist");
    if (plist == std::string_view::npos) {
      return properties.take();
    }
    position = plist;
    if (!skipTag()) {
      return properties.take();
    }
    auto root = tag();
    if (root && root->name == "array" && !root->isEmpty) {
      root = tag();
    }
    if (!root || root->name != "dict" || root->isEmpty) {
      return properties.take();
    }
    // Entry by entry, so that a recording cut short keeps every property before the cut.
    while (true) {
      auto key = tag();
      // The closing </dict> ends the loop here like any other tag that is not a key, so a whole
      // entry and one cut after a value return the same way.
      if (!key || key->isClosing || key->name != "key") {
        return properties.take();
      }
      auto name = textUntilClosing("key");
      if (!name) {
        return properties.take();
      }
      auto parsed = value(0);
      if (!parsed) {
        return properties.take();
      }
      // A well-formed element of an unsupported kind leaves the inner value empty: its key is
      // dropped and reading goes on with the next key.
      if (*parsed) {
        properties.add(std::move(*name), std::move(**parsed));
      }
    }
  }

 private:
  struct Tag {
    std::string name;
    bool isClosing = false;
    bool isEmpty = false;  // <name/>
  };

  bool atEnd() const { return position >= text.size(); }

  void skipSpaces() {
    while (!atEnd() && isSpace(text[position])) {
      ++position;
    }
  }

  // Used for the `<plist ...>` opening and for declarations; false when no '>' remains, so a tag
  // cut off at the end stops the read.
  bool skipTag() {
    const std::size_t end = text.find('>', position);
    if (end == std::string_view::npos) {
      return false;
    }
    position = end + 1;
    return true;
  }

  // The next element tag, past comments and declarations; empty at the end or on text.
  std::optional<Tag> tag() {
    while (true) {
      skipSpaces();
      if (atEnd() || text[position] != '<') {
        return std::nullopt;
      }
      const std::string_view rest = text.substr(position);
      // A comment ends at '-->', not at its first '>', since the comment may hold a '>'.
      if (rest.starts_with("<!--")) {
        const std::size_t end = text.find("-->", position);
        if (end == std::string_view::npos) {
          return std::nullopt;
        }
        position = end + 3;
        continue;
      }
      if (rest.starts_with("<?") || rest.starts_with("<!")) {
        if (!skipTag()) {
          return std::nullopt;
        }
        continue;
      }
      break;
    }
    const std::size_t end = text.find('>', position);
    if (end == std::string_view::npos) {
      return std::nullopt;
    }
    std::string_view inside = text.substr(position + 1, end - position - 1);
    position = end + 1;
    Tag result;
    // `</key>` is closing and `<true/>` is empty; a tag marked both, such as `</x/>`, is rejected
    // below.
    if (inside.starts_with("/")) {
      result.isClosing = true;
      inside.remove_prefix(1);
    }
    if (inside.ends_with("/")) {
      result.isEmpty = true;
      inside.remove_suffix(1);
    }
    // Anything after the name is ignored, so `<dict id="1">` reads as dict.
    const std::size_t nameEnd = inside.find_first_of(" \t\r\n");
    result.name = std::string(inside.substr(0, nameEnd));
    if (result.name.empty() || (result.isClosing && result.isEmpty)) {
      return std::nullopt;
    }
    return result;
  }

  // The character data up to </name>, entities decoded; empty when it is not plain text.
  std::optional<std::string> textUntilClosing(std::string_view name) {
    // Stops at the next '<' whatever it opens, so a nested element makes the following tag not the
    // expected closing one and the read fails. Example: `<key>A&amp;B</key>` gives A&B.
    const std::size_t end = text.find('<', position);
    if (end == std::string_view::npos) {
      return std::nullopt;
    }
    auto decoded = decodeEntities(text.substr(position, end - position));
    position = end;
    auto closing = tag();
    if (!decoded || !closing || !closing->isClosing || closing->name != name) {
      return std::nullopt;
    }
    return decoded;
  }

  // An '&' without a ';', an unknown entity name or a character reference outside 1 to 127 fails
  // the whole text rather than passing it through raw.
  static std::optional<std::string> decodeEntities(std::string_view raw) {
    std::string result;
    while (!raw.empty()) {
      const std::size_t ampersand = raw.find('&');
      result.append(raw.substr(0, ampersand));
      if (ampersand == std::string_view::npos) {
        break;
      }
      raw.remove_prefix(ampersand);
      const std::size_t semicolon = raw.find(';');
      if (semicolon == std::string_view::npos) {
        return std::nullopt;
      }
      const std::string_view entity = raw.substr(1, semicolon - 1);
      raw.remove_prefix(semicolon + 1);
      if (entity == "amp") {
        result.push_back('&');
      } else if (entity == "lt") {
        result.push_back('<');
      } else if (entity == "gt") {
        result.push_back('>');
      } else if (entity == "quot") {
        result.push_back('"');
      } else if (entity == "apos") {
        result.push_back('\'');
      } else if (entity.starts_with("#") && entity.size() > 1) {
        // Character references: kept to ASCII, which is all a registry entry's texts hold.
        const bool isHex = entity.size() > 2 && (entity[1] == 'x' || entity[1] == 'X');
        // Example: `&#x41;` gives entity #x41, read as 0x41 = 65, and `&#65;` gives the same 65,
        // both 'A'; zero is refused along with everything from 0x80 up.
        const auto code = integerFromText(isHex ? std::string("0x").append(entity.substr(2))
                                                : std::string(entity.substr(1)));
        if (!code || *code <= 0 || *code >= 0x80) {
          return std::nullopt;
        }
        result.push_back(static_cast<char>(*code));
      } else {
        return std::nullopt;
      }
    }
    return result;
  }

  // Each sextet is shifted into the accumulator. Once eight bits are held, the top byte is emitted
  // and only the leftover bits are kept, so the accumulator never holds more than twelve bits.
  // Example: TWE= gives T=19 and W=22, which emit byte 77 'M' and keep 6 in 4 bits; then E=4 emits
  // byte 97 'a' and leaves 2 bits, which are dropped.
  static std::optional<PropertyData> base64(std::string_view encoded) {
    PropertyData bytes;
    std::uint32_t accumulator = 0;
    int bits = 0;
    bool isPadding = false;
    for (char character : encoded) {
      if (isSpace(character)) {
        continue;
      }
      // After an '=', any later letter fails. The number of '=' is not checked, so TWE and TWE=
      // read alike.
      if (character == '=') {
        isPadding = true;
        continue;
      }
      int sextet = -1;
      if (character >= 'A' && character <= 'Z') {
        sextet = character - 'A';
      } else if (character >= 'a' && character <= 'z') {
        sextet = character - 'a' + 26;
      } else if (isDigit(character)) {
        sextet = character - '0' + 52;
      } else if (character == '+') {
        sextet = 62;
      } else if (character == '/') {
        sextet = 63;
      }
      if (sextet < 0 || isPadding) {
        return std::nullopt;
      }
      accumulator = (accumulator << 6) | static_cast<std::uint32_t>(sextet);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes.push_back(static_cast<std::uint8_t>(accumulator >> bits));
        accumulator &= (1u << bits) - 1;
      }
    }
    return bytes;
  }

  // A whole value: empty when malformed or cut short; an empty inner value for an element
  // that is well formed but of a kind the registry's values don't have (<real>, <date>).
  std::optional<std::optional<PropertyValue>> value(int depth) {
    // Depth counts nested dictionaries and arrays; past 64 the value fails, and through entry()
    // the entry ends there.
    if (depth > kMaximumDepth) {
      return std::nullopt;
    }
    auto open = tag();
    if (!open || open->isClosing) {
      return std::nullopt;
    }
    const std::string& name = open->name;
    // Takes `<true/>` and `<true></true>` alike; any text between the tags is read and ignored.
    if (name == "true" || name == "false") {
      if (!open->isEmpty && !textUntilClosing(name)) {
        return std::nullopt;
      }
      return std::optional<PropertyValue>(PropertyValue{name == "true"});
    }
    if (name == "dict") {
      return dictionary(depth, open->isEmpty);
    }
    if (name == "array") {
      return array(depth, open->isEmpty);
    }
    std::string content;
    if (!open->isEmpty) {
      auto inner = textUntilClosing(name);
      if (!inner) {
        return std::nullopt;
      }
      content = std::move(*inner);
    }
    if (name == "string") {
      return std::optional<PropertyValue>(PropertyValue{std::move(content)});
    }
    if (name == "integer") {
      // Surrounding whitespace is trimmed first; an empty or all-space `<integer>` fails.
      const std::size_t first = content.find_first_not_of(" \t\r\n");
      const std::size_t last = content.find_last_not_of(" \t\r\n");
      const auto number =
          first == std::string::npos
              ? std::nullopt
              : integerFromText(std::string_view(content).substr(first, last - first + 1));
      if (!number) {
        return std::nullopt;
      }
      return std::optional<PropertyValue>(PropertyValue{*number});
    }
    if (name == "data") {
      auto bytes = base64(content);
      if (!bytes) {
        return std::nullopt;
      }
      return std::optional<PropertyValue>(PropertyValue{std::move(*bytes)});
    }
    return std::optional<PropertyValue>();
  }

  // A nested dictionary is all or nothing: any malformed key or value fails it whole, and the
  // failure propagates up until entry() stops before the top-level key it belonged to.
  std::optional<std::optional<PropertyValue>> dictionary(int depth, bool isEmpty) {
    FirstKeyDictionary entries;
    while (!isEmpty) {
      auto key = tag();
      if (!key) {
        return std::nullopt;
      }
      if (key->isClosing && key->name == "dict") {
        break;
      }
      if (key->isClosing || key->isEmpty || key->name != "key") {
        return std::nullopt;
      }
      auto name = textUntilClosing("key");
      if (!name) {
        return std::nullopt;
      }
      auto entry = value(depth + 1);
      if (!entry) {
        return std::nullopt;
      }
      if (*entry) {
        entries.add(std::move(*name), std::move(**entry));
      }
    }
    return std::optional<PropertyValue>(PropertyValue{entries.take()});
  }

  std::optional<std::optional<PropertyValue>> array(int depth, bool isEmpty) {
    PropertyArray elements;
    while (!isEmpty) {
      // The tag is only peeked. When it is not </array>, the position is rewound so that value()
      // reads the same opening tag itself.
      const std::size_t before = position;
      auto next = tag();
      if (!next) {
        return std::nullopt;
      }
      if (next->isClosing && next->name == "array") {
        break;
      }
      position = before;
      auto element = value(depth + 1);
      // An element of an unknown kind can't be left out without shifting the others.
      if (!element || !*element) {
        return std::nullopt;
      }
      elements.push_back(std::move(**element));
    }
    return std::optional<PropertyValue>(PropertyValue{std::move(elements)});
  }

  std::string_view text;
  std::size_t position = 0;
};

}  // namespace

PropertyDictionary parsePlistRecording(std::string_view text) {
  return PlistParser(text).entry();
}

}  // namespace corvane::sim::ioreg
