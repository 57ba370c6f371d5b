/*
 * Checks that readRegularFile returns a file's text only when its path resolves, through any
 * symlink, to a regular file no larger than the given limit. In every other case it should return
 * an errno code with empty text. It also checks which codes isDamagedFile treats as damaged. Each
 * table case builds its own TemporaryTree, so no case sees another's files.
 */
#include "platform/files/RegularFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/TemporaryTree.h"

namespace corvane::files {
namespace {

using testing::TemporaryTree;

// The limit for every read in the table. The cases sit at 400, exactly 4096 and 4097 bytes, which
// pins the boundary: 4096 passes and 4097 gives EFBIG.
constexpr std::size_t kLargest = 4096;

TEST(ReadRegularFile, ReadsOnlyRegularFilesOfBoundedSize) {
  struct Case {
    const char* name;
    std::function<void(const TemporaryTree&)> make;
    // The expected code, where 0 means success. On every failure the expected size is 0, so no
    // partial text may come back.
    int error;
    std::size_t size;
  };
  const Case cases[] = {
      {"small file", [](const TemporaryTree& t) { t.write("f", std::string(400, 'x')); }, 0, 400},
      {"exactly at the limit",
       [](const TemporaryTree& t) { t.write("f", std::string(kLargest, 'x')); }, 0, kLargest},
      {"one byte over the limit",
       [](const TemporaryTree& t) { t.write("f", std::string(kLargest + 1, 'x')); }, EFBIG, 0},
      {"link to a small file",
       [](const TemporaryTree& t) {
         t.write("target", "abc");
         // The link is named f, so the read follows it to target and gets its three bytes.
         std::filesystem::create_symlink(t.path("target"), t.path("f"));
       },
       0, 3},
      // Without a check before reading, these block the reader forever or fill its memory.
      {"FIFO", [](const TemporaryTree& t) { ASSERT_EQ(::mkfifo(t.path("f").c_str(), 0600), 0); },
       EINVAL, 0},
      {"link to an endless device",
       [](const TemporaryTree& t) { std::filesystem::create_symlink("/dev/zero", t.path("f")); },
       EINVAL, 0},
      {"link to a terminal device",
       [](const TemporaryTree& t) { std::filesystem::create_symlink("/dev/tty", t.path("f")); },
       EINVAL, 0},
      {"folder", [](const TemporaryTree& t) { t.write("f/inside", "x"); }, EISDIR, 0},
      {"missing", [](const TemporaryTree&) {}, ENOENT, 0},
      {"dangling link",
       [](const TemporaryTree& t) { std::filesystem::create_symlink(t.path("gone"), t.path("f")); },
       ENOENT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryTree tree;
    // Every case reads the same name f, so make decides what kind of thing f is; the missing case
    // creates nothing at all.
    c.make(tree);
    const FileContents contents = readRegularFile(tree.path("f"), kLargest);
    EXPECT_EQ(contents.error, c.error);
    EXPECT_EQ(contents.text.size(), c.size);
  }
}

TEST(ReadRegularFile, ReportsWhyAFileCantBeRead) {
  TemporaryTree tree;
  tree.write("file", "x");
  EXPECT_EQ(readRegularFile(tree.path("file/below"), kLargest).error, ENOTDIR);
  // A size equal to the limit passes, so the rule is size not above the limit; with a limit of 0,
  // the one-byte file is already over it.
  EXPECT_EQ(readRegularFile(tree.path("file"), 0).error, EFBIG);
  EXPECT_TRUE(isDamagedFile(EINVAL));
  EXPECT_TRUE(isDamagedFile(EFBIG));
  // Of the codes tried, only EINVAL (special files) and EFBIG (oversize files) count as damaged;
  // success, absence, permission, folder and I/O errors do not.
  for (const int passing : {0, ENOENT, EACCES, EISDIR, EIO}) {
    EXPECT_FALSE(isDamagedFile(passing));
  }
}

}  // namespace
}  // namespace corvane::files
