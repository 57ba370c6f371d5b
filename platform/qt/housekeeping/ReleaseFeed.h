#pragma once

// The update feed's text and the order of its versions: pure functions over text, with Qt Core
// only, so that they can be fuzzed on their own.
//
// The feed is an appcast-style RSS 2.0 document: one <item> per release in its <channel>, the
// release's version in the item's <version> element or its <enclosure>'s `version` attribute,
// whatever their namespace (`shortVersionString` likewise for the text shown), its date in
// <pubDate>, its notes in <description> and its page in <link>.

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::qt {

struct Release {
  std::string version;
  // The version as shown to people; the version itself when the feed gives none.
  std::string displayVersion;
  std::string date;
  std::string notes;
  std::string pageAddress;
  friend bool operator==(const Release&, const Release&) = default;
};

// No real feed nests elements this deep; one that does is refused before it costs anything.
inline constexpr int kDeepestFeedElement = 32;

// The releases of an appcast, in feed order; empty when the text is not such a feed (not XML, no
// channel, an item without a version, or elements nested deeper than kDeepestFeedElement). A feed
// without items has no releases. The text of the notes includes that of elements inside them.
// Reads without recursion, in time and memory linear in the text.
[[nodiscard]] std::optional<std::vector<Release>> parseFeed(std::string_view xml);

// A version as releases are numbered: an optional leading "v", numeric components separated by
// dots (ASCII digits only), then an optional pre-release part, either after a "-" ("0.1.0-beta")
// or straight after the numbers ("1.0rc1"), then optional build details after a "+", which do not
// count. Missing components are zero ("1.0" == "1.0.0"); a pre-release comes before its release;
// pre-releases compare by their dot-separated parts, runs of digits as numbers and below runs of
// other characters, which compare as ASCII text, a shorter list first when one is the start of the
// other.
class Version {
 public:
  // Empty when `text` is no such version: empty, other characters (non-ASCII digits among them),
  // an empty component.
  [[nodiscard]] static std::optional<Version> parse(std::string_view text);

  friend std::strong_ordering operator<=>(const Version& left, const Version& right);
  friend bool operator==(const Version& left, const Version& right) {
    return (left <=> right) == std::strong_ordering::equal;
  }

 private:
  // Without leading zeros, and without zero components at the end.
  std::vector<std::string> numbers;
  // Split into runs of digits (leading zeros dropped) and runs of other characters.
  std::vector<std::string> preRelease;
};

}  // namespace corvane::qt
