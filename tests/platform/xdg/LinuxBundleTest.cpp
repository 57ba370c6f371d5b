/*
 * Tests how a bundle description is parsed from ini text and how LinuxBundle finds its folder and
 * description from the executable's path. parseBundleDescription reads Identifier, Version and
 * FeedAddress from the [Bundle] group. LinuxBundle::forExecutable takes the executable's parent
 * folder and reads Info.ini there. When that file is missing or fails to parse, it falls back to
 * version "0", no identifier and no feed.
 */
#include "platform/xdg/LinuxBundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TemporaryTree.h"

namespace corvane::xdg {
namespace {

using testing::TemporaryTree;

// Keys outside [Bundle] and unknown keys are skipped, empty values become absent, and blanks
// around '=' and at the end are dropped ("Version = 1.0 " gives "1.0"). A line without '=', an
// unclosed group, no group or an empty key fails the whole parse with nullopt, yet "\r=2" is taken
// as an unknown key and skipped.
TEST(BundleDescriptionText, ParsesTheBundleGroup) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<BundleDescription> description;
  };
  const Case cases[] = {
      {"everything",
       "[Bundle]\nIdentifier=org.corvane.Corvane\nVersion=1.2\n"
       "FeedAddress=https://example.org/appcast.xml\n",
       BundleDescription{"org.corvane.Corvane", "1.2", "https://example.org/appcast.xml"}},
      {"no feed, comments and other groups",
       "# made by the build\n[Other]\nVersion=9\n\n[Bundle]\nVersion = 1.0 \nUnknown=x\n",
       BundleDescription{std::nullopt, "1.0", std::nullopt}},
      {"empty values are absent", "[Bundle]\nIdentifier=\nVersion=2\nFeedAddress=\n",
       BundleDescription{std::nullopt, "2", std::nullopt}},
      {"a value holding an equals sign",
       "[Bundle]\nVersion=1\nFeedAddress=https://example.org/feed?os=linux\n",
       BundleDescription{std::nullopt, "1", "https://example.org/feed?os=linux"}},
      {"no group", "Identifier=org.corvane.Corvane\n", std::nullopt},
      {"a line that is no key", "[Bundle]\nVersion\n", std::nullopt},
      {"an unclosed group", "[Bundle\nVersion=1\n", std::nullopt},
      {"a line without a key", "[Bundle]\nVersion=1\n = 2\n", std::nullopt},
      {"a key of a carriage return, unknown", "[Bundle]\nVersion=1\n\r=2\n",
       BundleDescription{std::nullopt, "1", std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseBundleDescription(c.text), c.description);
  }
}

// The description comes from Info.ini in the folder that holds the executable.
TEST(LinuxBundleFolder, IsTheExecutablesFolderWithItsDescription) {
  TemporaryTree tree;
  tree.write("Apps/Corvane.app/Info.ini",
             "[Bundle]\nIdentifier=org.corvane.Corvane\nVersion=1.2\n");
  tree.write("Apps/Corvane.app/corvane", "");
  // The bundle is where it was started from: a link to the folder is not resolved.
  std::filesystem::create_directory_symlink(tree.path("Apps"), tree.path("Linked"));

  // The path handed in goes through the Linked link, and bundlePath keeps that prefix instead of
  // Apps.
  LinuxBundle bundle = LinuxBundle::forExecutable(tree.path("Linked/Corvane.app/corvane"));
  EXPECT_EQ(bundle.bundlePath(), tree.path("Linked/Corvane.app"));
  EXPECT_EQ(bundle.bundleIdentifier(), "org.corvane.Corvane");
  EXPECT_EQ(bundle.bundleDescription().version, "1.2");
}

// A missing Info.ini and one without a [Bundle] group give the same fallbacks.
TEST(LinuxBundleFolder, ABareOrDamagedFolderHasNoIdentifier) {
  for (const char* description : {"", "Identifier=org.corvane.Corvane\n"}) {
    SCOPED_TRACE(description);
    TemporaryTree tree;
    tree.write("build/corvane", "");
    // The first pass writes no Info.ini at all; the second writes one with no group.
    if (*description != '\0') {
      tree.write("build/Info.ini", description);
    }
    LinuxBundle bundle = LinuxBundle::forExecutable(tree.path("build/corvane"));
    EXPECT_EQ(bundle.bundlePath(), tree.path("build"));
    EXPECT_EQ(bundle.bundleIdentifier(), std::nullopt);
    EXPECT_EQ(bundle.bundleDescription().version, "0");
    EXPECT_EQ(bundle.bundleDescription().feedAddress, std::nullopt);
  }
}

// A relative path is joined to the current working folder; nothing needs to exist there, so the
// description falls back to version "0".
TEST(LinuxBundleFolder, ARelativeExecutableIsTakenFromTheCurrentFolder) {
  const LinuxBundle bundle = LinuxBundle::forExecutable("sub/corvane");
  EXPECT_EQ(bundle.bundleDescription().version, "0");
  // Checked on a copy so that copying a LinuxBundle is seen to keep its bundle path.
  LinuxBundle copy = bundle;
  EXPECT_EQ(copy.bundlePath(), (std::filesystem::current_path() / "sub").string());
}

}  // namespace
}  // namespace corvane::xdg
