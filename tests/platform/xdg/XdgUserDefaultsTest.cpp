#include "platform/xdg/XdgUserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/xdg/FileText.h"
#include "tests/platform/xdg/TemporaryTree.h"

namespace corvane::xdg {
namespace {

using testing::TemporaryTree;

constexpr const char* kKey = "AppLocation.suppressMovePrompt";

TEST(StoredSettings, ParseOnlyWellFormedStores) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<StoredSettings> settings;
  };
  const Case cases[] = {
      {"empty", "", StoredSettings{}},
      {"one true", "[Defaults]\na=true\n", StoredSettings{{"a", true}}},
      {"false, comments, blanks and spaces", "# note\n\n[Defaults]\n a = false \r\nb=true",
       StoredSettings{{"a", false}, {"b", true}}},
      {"key before the group", "a=true\n[Defaults]\n", std::nullopt},
      {"not a Boolean", "[Defaults]\na=yes\n", std::nullopt},
      {"no equals sign", "[Defaults]\na\n", std::nullopt},
      {"empty key", "[Defaults]\n=true\n", std::nullopt},
      {"torn last line", "[Defaults]\na=tr", std::nullopt},
      {"binary", std::string("\0\x01\x02", 3), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseStoredSettings(c.text), c.settings);
  }
}

TEST(StoredSettings, FormatParsesBack) {
  const StoredSettings settings{{"a", true}, {"b.c", false}};
  EXPECT_EQ(formatStoredSettings(settings), "[Defaults]\na=true\nb.c=false\n");
  EXPECT_EQ(parseStoredSettings(formatStoredSettings(settings)), settings);
}

TEST(XdgUserDefaultsStore, LivesInTheApplicationsConfigurationFolder) {
  EXPECT_EQ(XdgUserDefaults::storePathFor("/home/me/.config", "org.corvane.Corvane"),
            "/home/me/.config/org.corvane.Corvane/defaults.ini");
  EXPECT_EQ(XdgUserDefaults::storePathFor("/home/me/.config", std::nullopt),
            "/home/me/.config/corvane/defaults.ini");
}

TEST(XdgUserDefaultsStore, AMissingKeyOrStoreReadsFalse) {
  TemporaryTree tree;
  XdgUserDefaults defaults(tree.path("config/corvane/defaults.ini"));
  EXPECT_FALSE(defaults.boolForKey(kKey));
  EXPECT_FALSE(tree.exists("config"));
}

TEST(XdgUserDefaultsStore, WritesPersistAcrossInstancesAndKeepOtherKeys) {
  TemporaryTree tree;
  const std::string store = tree.path("config/corvane/defaults.ini");
  XdgUserDefaults(store).setBool(true, "other");
  XdgUserDefaults(store).setBool(true, kKey);
  XdgUserDefaults later(store);
  EXPECT_TRUE(later.boolForKey(kKey));
  EXPECT_TRUE(later.boolForKey("other"));
  later.setBool(false, "other");
  EXPECT_TRUE(later.boolForKey(kKey));
  EXPECT_FALSE(later.boolForKey("other"));
  EXPECT_EQ(tree.read("config/corvane/defaults.ini"),
            "[Defaults]\nAppLocation.suppressMovePrompt=true\nother=false\n");
}

TEST(XdgUserDefaultsStore, WritesAPrivateFileAndLeavesNoTemporaryFile) {
  TemporaryTree tree;
  XdgUserDefaults(tree.path("corvane/defaults.ini")).setBool(true, kKey);
  struct stat status {};
  ASSERT_EQ(::stat(tree.path("corvane/defaults.ini").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600U);
  ASSERT_EQ(::stat(tree.path("corvane").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700U);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(tree.path("corvane"))) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"defaults.ini"});
}

TEST(XdgUserDefaultsStore, ADamagedStoreReadsEmptyUntilADeliberateWrite) {
  TemporaryTree tree;
  const std::string damaged = "[Defaults]\nAppLocation.suppressMovePrompt=maybe\n";
  tree.write("corvane/defaults.ini", damaged);
  XdgUserDefaults defaults(tree.path("corvane/defaults.ini"));
  EXPECT_FALSE(defaults.boolForKey(kKey));
  // Reading never rewrites it.
  EXPECT_EQ(tree.read("corvane/defaults.ini"), damaged);
  defaults.setBool(true, "other");
  EXPECT_EQ(tree.read("corvane/defaults.ini"), "[Defaults]\nother=true\n");
}

TEST(XdgUserDefaultsStore, AStoreThatCantBeReadIsNeverReplaced) {
  TemporaryTree tree;
  // A folder in the store's place: it exists, but can't be read as a file.
  tree.write("corvane/defaults.ini/kept", "x");
  XdgUserDefaults defaults(tree.path("corvane/defaults.ini"));
  defaults.setBool(true, kKey);
  EXPECT_FALSE(defaults.boolForKey(kKey));
  EXPECT_EQ(tree.read("corvane/defaults.ini/kept"), "x");
}

TEST(XdgUserDefaultsStore, KeysTheStoreCantHoldAreNotWritten) {
  TemporaryTree tree;
  XdgUserDefaults defaults(tree.path("corvane/defaults.ini"));
  defaults.setBool(true, kKey);
  for (const char* key : {"", "a=b", "a\nb", "[Defaults]", " padded", "#comment"}) {
    SCOPED_TRACE(key);
    defaults.setBool(true, key);
    EXPECT_TRUE(parseStoredSettings(tree.read("corvane/defaults.ini")).has_value());
  }
  EXPECT_EQ(tree.read("corvane/defaults.ini"), "[Defaults]\nAppLocation.suppressMovePrompt=true\n");
}

TEST(ReplaceFileText, AFailedReplacementLeavesTheOldFileAndNoTemporaryFile) {
  TemporaryTree tree;
  tree.write("store/file", "old");
  // Renaming a file over a non-empty folder fails after the temporary file was written.
  tree.write("store/folder/inside", "inside");
  EXPECT_NE(replaceFileText(tree.path("store/folder"), "new", 0600), 0);
  EXPECT_EQ(tree.read("store/folder/inside"), "inside");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(tree.path("store"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"file", "folder"}));

  EXPECT_EQ(replaceFileText(tree.path("store/file"), "new", 0644), 0);
  EXPECT_EQ(tree.read("store/file"), "new");
}

TEST(ReadFileText, ReportsWhyAFileCantBeRead) {
  TemporaryTree tree;
  tree.write("file", std::string(40000, 'x'));
  EXPECT_EQ(readFileText(tree.path("file")).text.size(), 40000U);
  EXPECT_EQ(readFileText(tree.path("missing")).error, ENOENT);
  EXPECT_EQ(readFileText(tree.path("file/below")).error, ENOTDIR);
}

}  // namespace
}  // namespace corvane::xdg
