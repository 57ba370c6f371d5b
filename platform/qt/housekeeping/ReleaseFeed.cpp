/*
 * Parses an appcast feed into Release records and parses and orders version strings. parseFeed
 * streams through the XML with a QXmlStreamReader and tracks depth and flags instead of building a
 * tree. It collects each item's fields into one Release, which is pushed when the item ends.
 * Version::parse normalizes numbers and pre-release runs (no leading zeros, no trailing zero
 * components), so that operator<=> can compare digit strings by length and then text.
 */
#include "platform/qt/housekeeping/ReleaseFeed.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace corvane::qt {

namespace {

// Every field and attribute value is trimmed of surrounding whitespace.
std::string text(const QStringView view) {
  return view.toString().trimmed().toStdString();
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string withoutLeadingZeros(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') {
    digits.remove_prefix(1);
  }
  return std::string(digits);
}

// Runs of digits order as numbers of any length.
std::strong_ordering compareNumbers(const std::string& left, const std::string& right) {
  if (left.size() != right.size()) {
    return left.size() <=> right.size();
  }
  return left.compare(right) <=> 0;
}

// A pre-release's identifiers: runs of digits below runs of other characters.
std::strong_ordering compareIdentifiers(const std::string& left, const std::string& right) {
  // front() needs a non-empty string; parse never stores an empty run.
  const bool leftIsNumber = isDigit(left.front());
  const bool rightIsNumber = isDigit(right.front());
  if (leftIsNumber != rightIsNumber) {
    return leftIsNumber ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return leftIsNumber ? compareNumbers(left, right) : left.compare(right) <=> 0;
}

// The field of a release that an element inside an <item> holds.
enum class Field : std::uint8_t { none, version, shortVersion, date, notes, page };

// Matched on the element's local name, so a namespace prefix such as "sparkle:" makes no
// difference.
Field fieldNamed(QStringView name) {
  if (name == u"version") {
    return Field::version;
  }
  if (name == u"shortVersionString") {
    return Field::shortVersion;
  }
  if (name == u"pubDate") {
    return Field::date;
  }
  if (name == u"description") {
    return Field::notes;
  }
  if (name == u"link") {
    return Field::page;
  }
  return Field::none;
}

// Where the reader stands in the feed; the depth of an element is 1 for <rss>.
constexpr int kChannelDepth = 2;
constexpr int kItemDepth = 3;
constexpr int kFieldDepth = 4;

}  // namespace

// A <version> element with non-empty text wins over an enclosure's attribute whichever comes
// first. An earlier element makes the attribute be skipped, and a later one overwrites it when the
// element ends.
std::optional<std::vector<Release>> parseFeed(std::string_view xml) {
  QXmlStreamReader reader(QByteArray(xml.data(), static_cast<qsizetype>(xml.size())));
  std::vector<Release> releases;
  bool hasChannel = false;
  bool isInChannel = false;
  bool isInItem = false;
  int depth = 0;
  Release release;
  std::string shortVersion;
  Field field = Field::none;
  QString fieldText;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: {
        // Checked as each element opens, before its name is looked at, so a deep document is
        // refused at its first element past the limit.
        if (++depth > kDeepestFeedElement) {
          return std::nullopt;
        }
        const QStringView name = reader.name();
        // The root must be <rss>; any other root refuses the whole text.
        if (depth == 1 && name != u"rss") {
          return std::nullopt;
        }
        if (depth == kChannelDepth && name == u"channel") {
          isInChannel = true;
          hasChannel = true;
        } else if (depth == kItemDepth && isInChannel && name == u"item") {
          isInItem = true;
          release = Release{};
          shortVersion.clear();
        } else if (depth == kFieldDepth && isInItem) {
          field = fieldNamed(name);
          fieldText.clear();
          // <enclosure> maps to Field::none, so its text is ignored and only its attributes are
          // read; only the first non-empty value of each attribute is kept.
          if (name == u"enclosure") {
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
              if (attribute.name() == u"version" && release.version.empty()) {
                release.version = text(attribute.value());
              } else if (attribute.name() == u"shortVersionString" && shortVersion.empty()) {
                shortVersion = text(attribute.value());
              }
            }
          }
        }
        break;
      }
      case QXmlStreamReader::Characters:
      case QXmlStreamReader::EntityReference:
        // The notes take the text of the elements inside them too; the other fields only their
        // own.
        if (field != Field::none && (depth == kFieldDepth || field == Field::notes)) {
          fieldText += reader.text();
        }
        break;
      case QXmlStreamReader::EndElement:
        // Only the end of a field element stores text. Ends of elements nested deeper inside a
        // description pass through the branches below and just lower the depth.
        if (depth == kFieldDepth && isInItem) {
          std::string value = text(fieldText);
          switch (field) {
            case Field::version:
              release.version = std::move(value);
              break;
            case Field::shortVersion:
              shortVersion = std::move(value);
              break;
            case Field::date:
              release.date = std::move(value);
              break;
            case Field::notes:
              release.notes = std::move(value);
              break;
            case Field::page:
              release.pageAddress = std::move(value);
              break;
            case Field::none:
              break;
          }
          field = Field::none;
        } else if (depth == kItemDepth && isInItem) {
          isInItem = false;
          // One item without a version refuses the whole feed, not just that item.
          if (release.version.empty()) {
            return std::nullopt;
          }
          release.displayVersion = shortVersion.empty() ? release.version : shortVersion;
          // std::exchange both moves the release out and leaves the working copy empty for the
          // next item.
          releases.push_back(std::exchange(release, Release{}));
        } else if (depth == kChannelDepth) {
          isInChannel = false;
        }
        --depth;
        break;
      default:
        break;
    }
  }
  // hasError also covers text that ends before its elements close.
  if (reader.hasError() || !hasChannel) {
    return std::nullopt;
  }
  return releases;
}

std::optional<Version> Version::parse(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) {
    text.remove_prefix(1);
  }
  Version version;
  std::size_t at = 0;
  for (;;) {
    const std::size_t start = at;
    // Each component needs at least one digit, so "1..2", "1." and "" all return empty.
    while (at < text.size() && isDigit(text[at])) {
      ++at;
    }
    if (at == start) {
      return std::nullopt;
    }
    version.numbers.push_back(withoutLeadingZeros(text.substr(start, at - start)));
    if (at < text.size() && text[at] == '.') {
      ++at;
      continue;
    }
    break;
  }
  while (!version.numbers.empty() && version.numbers.back() == "0") {
    version.numbers.pop_back();
  }
  std::string_view rest = text.substr(at);
  std::string_view build;
  // The build part must be non-empty when a "+" is present; it is checked for its characters and
  // then dropped.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    if (build.empty()) {
      return std::nullopt;
    }
  }
  if (!rest.empty()) {
    // A pre-release starts after "-" or at a letter: "1.0rc1" is accepted and "1.0_x" is refused.
    // A lone "-" leaves nothing and is refused.
    if (rest.front() == '-') {
      rest.remove_prefix(1);
    } else if (!isLetter(rest.front())) {
      return std::nullopt;
    }
    if (rest.empty()) {
      return std::nullopt;
    }
  }
  const auto isIdentifierCharacter = [](char c) {
    return isDigit(c) || isLetter(c) || c == '.' || c == '-';
  };
  if (!std::all_of(rest.begin(), rest.end(), isIdentifierCharacter) ||
      !std::all_of(build.begin(), build.end(), isIdentifierCharacter)) {
    return std::nullopt;
  }
  // Splits on "." and "-" and at each change between digits and other characters: "rc1.beta02"
  // gives ["rc","1","beta","2"].
  for (std::size_t index = 0; index < rest.size();) {
    if (rest[index] == '.' || rest[index] == '-') {
      ++index;
      continue;
    }
    const bool digits = isDigit(rest[index]);
    std::size_t end = index;
    while (end < rest.size() && rest[end] != '.' && rest[end] != '-' &&
           isDigit(rest[end]) == digits) {
      ++end;
    }
    const std::string_view run = rest.substr(index, end - index);
    version.preRelease.push_back(digits ? withoutLeadingZeros(run) : std::string(run));
    index = end;
  }
  return version;
}

std::strong_ordering operator<=>(const Version& left, const Version& right) {
  const std::size_t count = std::max(left.numbers.size(), right.numbers.size());
  // Pads the shorter list with zeros, so "1" against "1.2" compares "0" with "2" and comes first.
  static const std::string zero = "0";
  for (std::size_t index = 0; index < count; ++index) {
    const std::string& a = index < left.numbers.size() ? left.numbers[index] : zero;
    const std::string& b = index < right.numbers.size() ? right.numbers[index] : zero;
    if (const auto order = compareNumbers(a, b); order != 0) {
      return order;
    }
  }
  // A release comes after every pre-release of it.
  if (left.preRelease.empty() || right.preRelease.empty()) {
    // Two bools compare with true above false, so an empty pre-release (a release) is greater;
    // when both are empty, the result is equal.
    return left.preRelease.empty() <=> right.preRelease.empty();
  }
  const std::size_t common = std::min(left.preRelease.size(), right.preRelease.size());
  for (std::size_t index = 0; index < common; ++index) {
    if (const auto order = compareIdentifiers(left.preRelease[index], right.preRelease[index]);
        order != 0) {
      return order;
    }
  }
  // When one list is the start of the other, the shorter comes first: "rc" is below "rc.1".
  return left.preRelease.size() <=> right.preRelease.size();
}

}  // namespace corvane::qt
