/*
 * Tests the version ordering and feed parsing the updater relies on. Version::parse turns a
 * version string into a comparable value, or nullopt. Each pair's three-way comparison is checked
 * in both directions. parseFeed turns a feed's text into a list of releases, or nullopt when the
 * text is not a well-formed feed. The nested helper builds the deep element chains that probe
 * kDeepestFeedElement.
 */
#include "platform/qt/housekeeping/ReleaseFeed.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/platform/qt/housekeeping/FeedTexts.h"

namespace corvane::qt {
namespace {

using feedtexts::feed;
using feedtexts::item;
using feedtexts::nested;

TEST(FeedVersions, OrderNumbersThenPreReleases) {
  struct Case {
    std::string left;
    std::string right;
    int order;
  };
  // Components compare as numbers, so 1.10 is above 1.9 and 1.02 equals 1.2. The twenty-digit pair
  // must still order correctly beyond the range of a 64-bit integer.
  const Case cases[] = {
      {"1.2", "1.2", 0},
      {"1.10", "1.9", 1},
      {"1.2", "1.2.1", -1},
      {"2", "10", -1},
      {"1.02", "1.2", 0},
      {"99999999999999999999.1", "99999999999999999998.9", 1},
      // Missing components are zero.
      {"1.0.0", "1.0", 0},
      {"1", "1.0.0.0", 0},
      {"1.0.1", "1", 1},
      // A pre-release comes before its release, and after the release before.
      {"0.1.0-beta", "0.1.0", -1},
      {"1.0rc1", "1.0", -1},
      {"1.0rc1", "0.9", 1},
      {"1.0-rc.1", "1.0rc1", 0},
      {"1.0.0-beta", "1.0-beta", 0},
      {"1.3-beta", "1.3-alpha", 1},
      {"1.0a", "1.0b", -1},
      {"1.0rc2", "1.0rc10", -1},
      {"1.0-beta", "1.0-beta.1", -1},
      {"1.0-1", "1.0-alpha", -1},
      // A leading "v" and build details do not count.
      {"v0.0.1", "5.0", -1},
      {"v1.2", "1.2", 0},
      {"V2", "1.9", 1},
      {"1.2+build.7", "1.2", 0},
      {"1.2-beta+exp", "1.2-beta", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left + " vs " + c.right);
    const auto left = Version::parse(c.left);
    const auto right = Version::parse(c.right);
    ASSERT_TRUE(left.has_value());
    ASSERT_TRUE(right.has_value());
    // Checking both directions catches a comparison that is not antisymmetric.
    EXPECT_EQ(*left <=> *right, c.order <=> 0);
    EXPECT_EQ(*right <=> *left, 0 <=> c.order);
  }
}

TEST(FeedVersions, RefuseWhatIsNoVersion) {
  // Each entry must give nullopt, including an empty string, a lone v and stray spaces or
  // separators.
  const char* const unparsable[] = {
      "",
      "v",
      "beta",
      "1..2",
      "1.",
      ".1",
      "1.0-",
      "1.0+",
      "1.0 beta",
      " 1.0",
      "1,0",
      "1.0_beta",
      "-1",
      "vv1",
      // Digits of other scripts: Arabic-Indic "1.0", full-width "2", superscript "1".
      "\u0661.\u0660",
      "\uff12",
      "1.\u00b9",
      "1.0-b\u00e9ta",
  };
  for (const char* text : unparsable) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Version::parse(text), std::nullopt);
  }
}

TEST(FeedText, ParsesReleasesAndRefusesWhatIsNoFeed) {
  const auto releases = parseFeed(feed(
      {item("1.2"),
       "<enclosure url=\"https://example.org/c.tar\" u:version=\"140\" "
       "u:shortVersionString=\"1.4\"/><description><![CDATA[<b>Bold</b> notes]]></description>"}));
  ASSERT_TRUE(releases.has_value());
  ASSERT_EQ(releases->size(), 2U);
  EXPECT_EQ((*releases)[0], (Release{"1.2", "1.2", "Thu, 17 Dec 2026 10:00:00 +0000", "Notes",
                                     "https://example.org/corvane/1.2"}));
  // The second item takes its version and display version from the enclosure's attributes, and its
  // CDATA notes keep their markup as plain text.
  EXPECT_EQ((*releases)[1].version, "140");
  EXPECT_EQ((*releases)[1].displayVersion, "1.4");
  EXPECT_EQ((*releases)[1].notes, "<b>Bold</b> notes");

  // A feed with no items parses to an empty list, unlike malformed text, which gives nullopt.
  EXPECT_EQ(parseFeed(feed({})), std::vector<Release>{});
  struct Case {
    const char* name;
    std::string text;
  };
  const Case malformed[] = {
      {"empty", ""},
      {"not XML", "Corvane 1.3 is out!"},
      {"HTML error page", "<html><body>404</body></html>"},
      {"no channel", "<rss version=\"2.0\"></rss>"},
      {"item without a version", feed({"<title>Corvane</title>"})},
      {"cut off", feed({item("1.3")}).substr(0, 150)},
      {"junk after the feed", feed({item("1.3")}) + "<extra"},
      {"elements nested past the limit in the notes",
       feed({"<u:version>1.3</u:version><description>" + nested(kDeepestFeedElement) +
             "</description>"})},
  };
  for (const Case& c : malformed) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseFeed(c.text), std::nullopt);
  }
}

TEST(FeedText, NestingIsReadUpToTheLimitWithoutRecursion) {
  // Up to the limit, the notes take the text of every element inside them.
  const int allowed = kDeepestFeedElement - 4;
  const auto releases = parseFeed(
      feed({"<u:version>1.3</u:version><description>" + nested(allowed) + "</description>"}));
  ASSERT_TRUE(releases.has_value());
  ASSERT_EQ(releases->size(), 1U);
  // Each nested level adds one x to the text, so the notes are exactly allowed characters long.
  EXPECT_EQ((*releases)[0].notes, std::string(static_cast<std::size_t>(allowed), 'x'));

  // A 410 KB feed of 60,000 nested elements, as a hostile server sends, is refused, not read
  // until the stack runs out.
  const std::string hostile =
      feed({"<u:version>9.9</u:version><description>" + nested(60000) + "</description>"});
  EXPECT_EQ(parseFeed(hostile), std::nullopt);
}

}  // namespace
}  // namespace corvane::qt
