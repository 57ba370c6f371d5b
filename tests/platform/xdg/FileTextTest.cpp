/*
 * Tests two helpers for writing user files. replaceFileText writes the new text to a temporary
 * file, then renames it into place. writeTargetFor resolves a path under a home folder to the file
 * a write should reach, refusing with EPERM any link that ends outside home, dangles or lands on
 * something other than the user's own regular file. Each case builds a fresh TemporaryTree, so no
 * case sees another's files.
 */
#include "platform/xdg/FileText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/TemporaryTree.h"

namespace corvane::xdg {
namespace {

using testing::TemporaryTree;

// Sorted because directory_iterator promises no order, and the test compares against a fixed list.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFileText, AFailedReplacementLeavesTheOldFileAndNoTemporaryFile) {
  TemporaryTree tree;
  tree.write("store/file", "old");
  // Renaming a file over a non-empty folder fails after the temporary file was written.
  tree.write("store/folder/inside", "inside");
  // A nonzero return marks the failure, and the folder's contents are left as they were.
  EXPECT_NE(replaceFileText(tree.path("store/folder"), "new", 0600), 0);
  EXPECT_EQ(tree.read("store/folder/inside"), "inside");
  // Only the two original names remain, so the temporary file written before the failed rename was
  // removed.
  EXPECT_EQ(namesIn(tree.path("store")), (std::vector<std::string>{"file", "folder"}));

  // The same call succeeds on a plain file, so the failure above came from the target, not the
  // helper.
  EXPECT_EQ(replaceFileText(tree.path("store/file"), "new", 0644), 0);
  EXPECT_EQ(tree.read("store/file"), "new");
}

TEST(WriteTarget, FollowsOnlyLinksToTheUsersOwnRegularFilesAtHome) {
  struct Case {
    const char* name;
    std::function<void(const TemporaryTree&)> make;
    int error;
    // Relative to the tree; empty for none.
    std::string target;
  };
  const Case cases[] = {
      {"no file yet", [](const TemporaryTree&) {}, 0, "home/.config/f"},
      {"a plain file", [](const TemporaryTree& t) { t.write("home/.config/f", "x"); }, 0,
       "home/.config/f"},
      {"link into the home folder",
       [](const TemporaryTree& t) {
         t.write("home/dotfiles/f", "x");
         // A relative link resolves from the link's own folder: home/.config/../dotfiles/f is
         // home/dotfiles/f.
         std::filesystem::create_symlink("../dotfiles/f", t.path("home/.config/f"));
       },
       0, "home/dotfiles/f"},
      {"link to a link at home",
       [](const TemporaryTree& t) {
         t.write("home/dotfiles/f", "x");
         std::filesystem::create_symlink(t.path("home/dotfiles/f"), t.path("home/dotfiles/g"));
         // Two hops, both inside home; the reported target is the final file, not the intermediate
         // link g.
         std::filesystem::create_symlink(t.path("home/dotfiles/g"), t.path("home/.config/f"));
       },
       0, "home/dotfiles/f"},
      {"link out of the home folder",
       [](const TemporaryTree& t) {
         t.write("elsewhere/f", "x");
         std::filesystem::create_symlink(t.path("elsewhere/f"), t.path("home/.config/f"));
       },
       EPERM, ""},
      {"link to a folder that only starts like the home folder",
       [](const TemporaryTree& t) {
         // home2 starts with the same characters as home, so refusing it shows containment is
         // judged by whole path components, not a string prefix.
         t.write("home2/f", "x");
         std::filesystem::create_symlink(t.path("home2/f"), t.path("home/.config/f"));
       },
       EPERM, ""},
      {"link out through .. ",
       [](const TemporaryTree& t) {
         t.write("elsewhere/f", "x");
         // From home/.config, ../.. reaches the tree's root, so this relative link ends outside
         // home.
         std::filesystem::create_symlink("../../elsewhere/f", t.path("home/.config/f"));
       },
       EPERM, ""},
      {"dangling link",
       [](const TemporaryTree& t) {
         // The link names a path that does not exist, so there is no file to check.
         std::filesystem::create_symlink(t.path("home/gone"), t.path("home/.config/f"));
       },
       EPERM, ""},
      {"link to a folder at home",
       [](const TemporaryTree& t) {
         t.write("home/folder/inside", "x");
         std::filesystem::create_symlink(t.path("home/folder"), t.path("home/.config/f"));
       },
       EPERM, ""},
      {"link to a FIFO at home",
       [](const TemporaryTree& t) {
         // Inside home and made by the user, but not a regular file.
         ASSERT_EQ(::mkfifo(t.path("home/fifo").c_str(), 0600), 0);
         std::filesystem::create_symlink(t.path("home/fifo"), t.path("home/.config/f"));
       },
       EPERM, ""},
      {"link to a device",
       [](const TemporaryTree& t) {
         // Outside home and not a regular file either.
         std::filesystem::create_symlink("/dev/null", t.path("home/.config/f"));
       },
       EPERM, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryTree tree;
    std::filesystem::create_directories(tree.path("home/.config"));
    c.make(tree);
    // The second argument is the home folder the final target must lie within.
    const WriteTarget target = writeTargetFor(tree.path("home/.config/f"), tree.path("home"));
    EXPECT_EQ(target.error, c.error);
    // Refusals come with an empty path; accepted cases give the file a write should reach, which
    // is the original path when there is no link.
    EXPECT_EQ(target.path, c.target.empty() ? "" : tree.path(c.target));
  }
}

TEST(WriteTarget, ALinkToAFileOfAnotherUserIsRefused) {
  // Only root can hand a file to another user; elsewhere a file that is not ours at home is
  // one we can't make, and this case is covered by the owner check's sibling cases.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to give a file away";
  }
  TemporaryTree tree;
  tree.write("home/theirs", "x");
  // Hands the file to uid and gid 65534, which only root may do; any owner other than the caller
  // would serve.
  ASSERT_EQ(::chown(tree.path("home/theirs").c_str(), 65534, 65534), 0);
  std::filesystem::create_directories(tree.path("home/.config"));
  std::filesystem::create_symlink(tree.path("home/theirs"), tree.path("home/.config/f"));
  EXPECT_EQ(writeTargetFor(tree.path("home/.config/f"), tree.path("home")).error, EPERM);
}

}  // namespace
}  // namespace corvane::xdg
