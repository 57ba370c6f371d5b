#pragma once

// Feeds of releases as a server sends them, for the tests of the feed reader, the updater and the
// transfer.

#include <string>
#include <vector>

namespace corvane::qt::feedtexts {

// A feed with one item for each of `items`, which are the items' contents.
inline std::string feed(const std::vector<std::string>& items) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<rss version=\"2.0\" xmlns:u=\"https://example.org/xml-namespaces/updates\">\n"
      "<channel><title>Corvane</title>\n";
  for (const auto& item : items) {
    text += "<item>" + item + "</item>\n";
  }
  return text + "</channel></rss>\n";
}

// `depth` elements, each inside the one before, around one "x" each.
inline std::string nested(int depth) {
  std::string text;
  for (int level = 0; level < depth; ++level) {
    text += "<b>x";
  }
  for (int level = 0; level < depth; ++level) {
    text += "</b>";
  }
  return text;
}

// The contents of an item that offers `version`.
inline std::string item(const std::string& version, const std::string& notes = "Notes") {
  return "<title>Corvane " + version + "</title><u:version>" + version +
         "</u:version><pubDate>Thu, 17 Dec 2026 10:00:00 +0000</pubDate><description>" + notes +
         "</description><link>https://example.org/corvane/" + version + "</link>";
}

}  // namespace corvane::qt::feedtexts
