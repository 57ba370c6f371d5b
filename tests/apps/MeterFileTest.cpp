// The metrics file is replaced whole or not at all, in the folder a textfile collector reads.

#include "apps/corvane-meter/MeterFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/SysfsTrees.h"

namespace corvane::meter {
namespace {

namespace fs = std::filesystem;
using linuxpower::testing::TemporaryTree;

// Reads the whole file as raw bytes. A file that can't be opened yields an empty string, so a
// check on its content fails rather than throwing.
std::string contentOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The names are sorted because directory iteration order is unspecified. Without the sort, the
// vector comparisons below could fail on the same folder.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Writing over an existing file must leave the new bytes under the same name and no extra entry
// beside it. On success replaceFile returns an empty result, which is why the test expects false.
TEST(MeterFile, ReplacesTheFileWholeAndLeavesNothingElse) {
  const TemporaryTree tree;
  const std::string path = tree.path() + "/corvane.prom";
  tree.writeFile("corvane.prom", "old\n");
  EXPECT_FALSE(replaceFile(path, "new 1\nnew 2\n"));
  EXPECT_EQ(contentOf(path), "new 1\nnew 2\n");
  // A single name in the folder shows that no temporary sibling remains after the replace.
  EXPECT_EQ(namesIn(tree.path()), std::vector<std::string>{"corvane.prom"});
}

// node_exporter runs as its own user.
TEST(MeterFile, NewFileIsReadableByEveryone) {
  const TemporaryTree tree;
  const std::string path = tree.path() + "/corvane.prom";
  ASSERT_FALSE(replaceFile(path, "x 1\n"));
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // Masking with 0777 keeps only the permission bits and drops the file-type bits. 0644 lets the
  // owner read and write and lets everyone else read.
  EXPECT_EQ(status.st_mode & 0777, 0644U);
}

// When the name is a symbolic link, the link itself becomes a regular file and its old target
// stays untouched.
TEST(MeterFile, ALinkIsReplacedNotFollowed) {
  const TemporaryTree tree;
  tree.writeFile("elsewhere", "keep\n");
  tree.makeSymlink("corvane.prom", tree.path() + "/elsewhere");
  const std::string path = tree.path() + "/corvane.prom";
  ASSERT_FALSE(replaceFile(path, "x 1\n"));
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(contentOf(path), "x 1\n");
  // The target's old content proves the write did not go through the link.
  EXPECT_EQ(contentOf(tree.path() + "/elsewhere"), "keep\n");
}

TEST(MeterFile, FailureSaysWhyAndLeavesTheFolderAsItWas) {
  const TemporaryTree tree;
  tree.writeFile("plain-file", "keep\n");
  tree.makeDirectory("a-folder");
  tree.writeFile("a-folder/inside", "keep\n");
  // Each case pairs a path that cannot be written with the system error text expected in the
  // failure's reason.
  const struct {
    const char* name;
    std::string path;
    std::string reason;
  } kCases[] = {
      {"missing folder", tree.path() + "/missing/corvane.prom", "No such file or directory"},
      {"folder that is a file", tree.path() + "/plain-file/corvane.prom", "Not a directory"},
      {"a folder in the way", tree.path() + "/a-folder", "Is a directory"},
      {"a folder named", tree.path() + "/a-folder/", "Is a directory"},
  };
  // The folder checks run after every case, so a leftover from any earlier failure also shows up.
  // The trailing-slash case must fail the same way as the bare folder name.
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.name);
    const auto failure = replaceFile(testCase.path, "x 1\n");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->reason, testCase.reason);
    EXPECT_EQ(namesIn(tree.path()), (std::vector<std::string>{"a-folder", "plain-file"}));
    EXPECT_EQ(namesIn(tree.path() + "/a-folder"), std::vector<std::string>{"inside"});
    EXPECT_EQ(contentOf(tree.path() + "/plain-file"), "keep\n");
  }
}

}  // namespace
}  // namespace corvane::meter
