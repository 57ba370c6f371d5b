/*
 * Tests the settings store, a text file of key=value lines under a [Defaults] group in the user's
 * configuration folder. The first three tests check parseStoredSettings, storedSettingsWith and
 * isStorableKey as functions of strings alone. The rest drive XdgUserDefaults against files in a
 * TemporaryTree: each instance is built from a store path and a home root. boolForKey answers
 * false for anything it cannot find, and setBool returns std::nullopt on success or a
 * foundation::UserDefaultsFailure. Most of these tests write through one instance, then read the
 * raw file or open a fresh instance to see what persisted.
 */
#include "platform/xdg/XdgUserDefaults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/xdg/FileText.h"
#include "tests/support/TemporaryTree.h"

namespace corvane::xdg {
namespace {

using testing::TemporaryTree;

// The key most tests toggle; its full line appears literally in several expected texts, so
// renaming it means editing those strings too.
constexpr const char* kKey = "AppLocation.suppressMovePrompt";

// Only lines inside a group headed exactly [Defaults] count, and each value must be true or false
// once spaces and a trailing carriage return are trimmed. A later line for the same key wins, and
// a line not understood is skipped without ending the read. A line beginning with '[' is never a
// key, so "[x=true" yields nothing.
TEST(StoredSettings, ReadsEverySettingItUnderstandsAndPassesOverTheRest) {
  struct Case {
    const char* name;
    std::string text;
    // Compared with EXPECT_EQ and built from brace lists of key/value pairs, so StoredSettings
    // must be equality-comparable and list-initialisable.
    StoredSettings settings;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"one true", "[Defaults]\na=true\n", {{"a", true}}},
      {"false, comments, blanks and spaces",
       "# note\n\n[Defaults]\n a = false \r\nb=true",
       {{"a", false}, {"b", true}}},
      {"key before the group", "a=true\n[Defaults]\nb=true\n", {{"b", true}}},
      {"one bad line among good ones",
       "[Defaults]\na=true\nb=yes\nc\nd=false\n",
       {{"a", true}, {"d", false}}},
      {"a second group of the same name",
       "[Defaults]\na=true\n[Defaults]\nb=true\n",
       {{"a", true}, {"b", true}}},
      {"another group between",
       "[Defaults]\na=true\n[Other]\nb=true\n[Defaults]\nc=false\n",
       {{"a", true}, {"c", false}}},
      {"a key given twice takes its last value", "[Defaults]\na=true\na=false\n", {{"a", false}}},
      {"empty key", "[Defaults]\n=true\na=true\n", {{"a", true}}},
      // Read as an empty key, this line made the next write damage the whole store.
      {"carriage return as the key", "[Defaults]\n\r=true\na=true\n", {{"a", true}}},
      {"a key that starts a group", "[Defaults]\n[x=true\n", {}},
      {"torn last line", "[Defaults]\na=true\nb=tr", {{"a", true}}},
      {"binary", std::string("\0\x01\x02", 3), {}},
  };
  for (const Case& c : cases) {
    // Names the failing row in gtest output, since all rows share one EXPECT.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseStoredSettings(c.text), c.settings);
  }
}

// storedSettingsWith returns the whole new text. Existing lines of the key are rewritten in place
// in every [Defaults] group, keeping their line ending. A new key goes after the first group's
// last line, ahead of the blank line and any later group. With no [Defaults] group, a header is
// appended, after adding the missing newline to a torn last line.
TEST(StoredSettings, WritingOneKeyKeepsEveryOtherLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* key;
    bool value;
    std::string written;
  };
  const Case cases[] = {
      {"empty store", "", "a", true, "[Defaults]\na=true\n"},
      {"a new key goes to the end of the group", "# mine\n[Defaults]\na=true\n\n[Other]\nx=1\n",
       "b", false, "# mine\n[Defaults]\na=true\nb=false\n\n[Other]\nx=1\n"},
      {"a changed key keeps its place and its line ending", "[Defaults]\r\na=true\r\nb=true\r\n",
       "a", false, "[Defaults]\r\na=false\r\nb=true\r\n"},
      {"lines not understood are kept", "[Defaults]\njunk\na=maybe\n\r=true\nb=true\n", "a", true,
       "[Defaults]\njunk\na=maybe\n\r=true\nb=true\na=true\n"},
      {"every line of the key is written", "[Defaults]\na=true\n[Defaults]\na=true\n", "a", false,
       "[Defaults]\na=false\n[Defaults]\na=false\n"},
      {"no group yet", "# only a note", "a", true, "# only a note\n[Defaults]\na=true\n"},
      {"another group only", "[Other]\na=true\n", "a", false,
       "[Other]\na=true\n[Defaults]\na=false\n"},
      {"last line without its end", "[Defaults]\na=true", "b", true,
       "[Defaults]\na=true\nb=true\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Checked byte for byte first, then by meaning below.
    const std::string written = storedSettingsWith(c.text, c.key, c.value);
    EXPECT_EQ(written, c.written);
    // Parsing before and after must differ by this one key only, so no other setting may be gained
    // or lost by the rewrite.
    StoredSettings expected = parseStoredSettings(c.text);
    expected[c.key] = c.value;
    EXPECT_EQ(parseStoredSettings(written), expected);
  }
}

// A key is storable only if a line built from it parses back to the same key. Inner spaces and ']'
// survive, but '=', line breaks, a leading '[' or '#', and outer whitespace would be trimmed,
// split or read as something else.
TEST(StoredSettings, OnlyKeysThatReadBackAsWrittenAreStorable) {
  for (const char* key : {"a", "AppLocation.suppressMovePrompt", "with inner space", "x]"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(isStorableKey(key));
  }
  for (const char* key : {"", "\r", "a\r", "a=b", "=", "a\nb", "[Defaults]", "[x", " padded",
                          "padded\t", "#comment"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(isStorableKey(key));
  }
}

TEST(XdgUserDefaultsStore, LivesInTheApplicationsConfigurationFolder) {
  // The path is the config home, then the application id, then defaults.ini; with no id the folder
  // falls back to "corvane".
  EXPECT_EQ(XdgUserDefaults::storePathFor("/home/me/.config", "org.corvane.Corvane"),
            "/home/me/.config/org.corvane.Corvane/defaults.ini");
  EXPECT_EQ(XdgUserDefaults::storePathFor("/home/me/.config", std::nullopt),
            "/home/me/.config/corvane/defaults.ini");
}

TEST(XdgUserDefaultsStore, AMissingKeyOrStoreReadsFalse) {
  // The store path's folders do not exist yet.
  TemporaryTree tree;
  XdgUserDefaults defaults(tree.path("config/corvane/defaults.ini"), tree.root);
  EXPECT_FALSE(defaults.boolForKey(kKey));
  // A read that finds nothing creates no folder.
  EXPECT_FALSE(tree.exists("config"));
}

// Each temporary instance shares only the file with the next. "other" stays first because it was
// written first, and its later change to false is made on its own line.
TEST(XdgUserDefaultsStore, WritesPersistAcrossInstancesAndKeepOtherKeys) {
  TemporaryTree tree;
  const std::string store = tree.path("config/corvane/defaults.ini");
  EXPECT_EQ(XdgUserDefaults(store, tree.root).setBool(true, "other"), std::nullopt);
  EXPECT_EQ(XdgUserDefaults(store, tree.root).setBool(true, kKey), std::nullopt);
  XdgUserDefaults later(store, tree.root);
  EXPECT_TRUE(later.boolForKey(kKey));
  EXPECT_TRUE(later.boolForKey("other"));
  EXPECT_EQ(later.setBool(false, "other"), std::nullopt);
  EXPECT_TRUE(later.boolForKey(kKey));
  EXPECT_FALSE(later.boolForKey("other"));
  EXPECT_EQ(tree.read("config/corvane/defaults.ini"),
            "[Defaults]\nother=false\nAppLocation.suppressMovePrompt=true\n");
}

// The write creates the missing folder with mode 0700 and the file with 0600.
TEST(XdgUserDefaultsStore, WritesAPrivateFileAndLeavesNoTemporaryFile) {
  TemporaryTree tree;
  EXPECT_EQ(XdgUserDefaults(tree.path("corvane/defaults.ini"), tree.root).setBool(true, kKey),
            std::nullopt);
  struct stat status {};
  ASSERT_EQ(::stat(tree.path("corvane/defaults.ini").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600U);
  ASSERT_EQ(::stat(tree.path("corvane").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700U);
  // Listing the folder shows any temporary file used while writing is gone once setBool returns.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(tree.path("corvane"))) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"defaults.ini"});
}

// The unknown lines and the second [Defaults] group survive the write. The new key lands in the
// first group, after the bad lines and before [Window].
TEST(XdgUserDefaultsStore, ABadLineOrASecondGroupLosesNoSettingAndNoLine) {
  TemporaryTree tree;
  const std::string store =
      "# kept by hand\n[Defaults]\nAppLocation.suppressMovePrompt=true\n"
      "garbage\n\r=true\n[Window]\nx=3\n[Defaults]\nother=true\n";
  tree.write("corvane/defaults.ini", store);
  XdgUserDefaults defaults(tree.path("corvane/defaults.ini"), tree.root);
  EXPECT_TRUE(defaults.boolForKey(kKey));
  EXPECT_TRUE(defaults.boolForKey("other"));
  // Reading never rewrites it.
  EXPECT_EQ(tree.read("corvane/defaults.ini"), store);
  // The stored text is taken up as it is on disk, including the line "\r=true" that the parser
  // skips.
  EXPECT_EQ(defaults.setBool(false, "third"), std::nullopt);
  EXPECT_EQ(tree.read("corvane/defaults.ini"),
            "# kept by hand\n[Defaults]\nAppLocation.suppressMovePrompt=true\ngarbage\n\r=true\n"
            "third=false\n[Window]\nx=3\n[Defaults]\nother=true\n");
  XdgUserDefaults later(tree.path("corvane/defaults.ini"), tree.root);
  EXPECT_TRUE(later.boolForKey(kKey));
  EXPECT_TRUE(later.boolForKey("other"));
  EXPECT_FALSE(later.boolForKey("third"));
}

TEST(XdgUserDefaultsStore, OneToggleNeverDamagesTheStore) {
  // A line whose key reads as empty once its carriage return is taken off: written back as
  // "=true", it made the whole store unreadable.
  TemporaryTree tree;
  // The parser skips "\r=true", so only kKey is read from this store before the write.
  tree.write("corvane/defaults.ini", "[Defaults]\n\r=true\nAppLocation.suppressMovePrompt=true\n");
  EXPECT_EQ(XdgUserDefaults(tree.path("corvane/defaults.ini"), tree.root).setBool(true, "other"),
            std::nullopt);
  XdgUserDefaults later(tree.path("corvane/defaults.ini"), tree.root);
  EXPECT_TRUE(later.boolForKey(kKey));
  EXPECT_TRUE(later.boolForKey("other"));
  // The empty key reads false after the write, so the skipped line never became a setting.
  EXPECT_FALSE(later.boolForKey(""));
}

// A FIFO and a file above kLargestReadFile both read as holding nothing. A file that starts with a
// valid setting but is too large is still refused whole. The next write moves the old entry to
// defaults.ini.damaged and writes a store holding only the new key.
TEST(XdgUserDefaultsStore, AStoreThatIsNoFileReadsEmptyAndIsMovedAsideAtTheNextWrite) {
  struct Case {
    const char* name;
    std::function<void(const TemporaryTree&)> make;
  };
  const Case cases[] = {
      {"FIFO",
       [](const TemporaryTree& t) {
         // Nothing ever opens this FIFO for writing; boolForKey below still returns.
         ASSERT_EQ(::mkfifo(t.path("corvane/defaults.ini").c_str(), 0600), 0);
       }},
      {"larger than any store",
       [](const TemporaryTree& t) {
         // The valid prefix pushes the file past kLargestReadFile by its own length, so its
         // setting must not be read.
         t.write("corvane/defaults.ini", "[Defaults]\nAppLocation.suppressMovePrompt=true\n" +
                                             std::string(kLargestReadFile, '#'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryTree tree;
    std::filesystem::create_directories(tree.path("corvane"));
    c.make(tree);
    struct stat before {};
    ASSERT_EQ(::stat(tree.path("corvane/defaults.ini").c_str(), &before), 0);
    XdgUserDefaults defaults(tree.path("corvane/defaults.ini"), tree.root);
    EXPECT_FALSE(defaults.boolForKey(kKey));
    EXPECT_EQ(defaults.setBool(true, "other"), std::nullopt);
    EXPECT_EQ(tree.read("corvane/defaults.ini"), "[Defaults]\nother=true\n");
    EXPECT_TRUE(defaults.boolForKey("other"));
    struct stat aside {};
    ASSERT_EQ(::stat(tree.path("corvane/defaults.ini.damaged").c_str(), &aside), 0);
    // A matching inode shows the damaged entry was renamed or linked aside, not copied.
    EXPECT_EQ(aside.st_ino, before.st_ino);
  }
}

// Each damaged store is kept under a name of its own; the one damaged first is never lost to a
// later one.
TEST(XdgUserDefaultsStore, EachDamagedStoreIsKeptUpToAFew) {
  // Round n must land under .damaged for n = 1 and .damaged.n after that, so earlier copies are
  // never overwritten. substr(0, 8) covers "round " plus one digit and a newline, so the rounds
  // are assumed to be single digits. Round 9 below is taken to lie past kKeptDamagedStores.
  TemporaryTree tree;
  const std::string store = tree.path("corvane/defaults.ini");
  XdgUserDefaults defaults(store, tree.root);
  const auto damage = [&](int round) {
    tree.write("corvane/defaults.ini",
               "round " + std::to_string(round) + "\n" + std::string(kLargestReadFile, '#'));
  };
  for (int round = 1; round <= kKeptDamagedStores; ++round) {
    SCOPED_TRACE(round);
    damage(round);
    EXPECT_EQ(defaults.setBool(true, kKey), std::nullopt);
    EXPECT_EQ(tree.read("corvane/defaults.ini"),
              "[Defaults]\nAppLocation.suppressMovePrompt=true\n");
    const std::string aside =
        "corvane/defaults.ini.damaged" + (round == 1 ? "" : "." + std::to_string(round));
    EXPECT_EQ(tree.read(aside).substr(0, 8), "round " + std::to_string(round) + "\n");
  }
  EXPECT_EQ(tree.read("corvane/defaults.ini.damaged").substr(0, 8), "round 1\n");
  // With every name taken the damaged store stays where it is, rather than lose one of them.
  damage(9);
  // With no free name, setBool reports notWritten and leaves the damaged store in place rather
  // than overwrite a kept copy.
  EXPECT_EQ(defaults.setBool(false, kKey), foundation::UserDefaultsFailure::notWritten);
  EXPECT_EQ(tree.read("corvane/defaults.ini").substr(0, 8), "round 9\n");
  EXPECT_EQ(tree.read("corvane/defaults.ini.damaged").substr(0, 8), "round 1\n");
}

// Passed to setAsideDamagedStore in place of a link function; every call fails with EPERM, the
// error link gives on a file system without hard links.
int linkUnsupported(const char* /*from*/, const char* /*to*/) {
  errno = EPERM;
  return -1;
}

// Some file systems (FAT on a removable disk, some network shares) have no hard links.
TEST(XdgUserDefaultsStore, WithoutHardLinksADamagedStoreIsCopiedOrMovedAside) {
  TemporaryTree tree;
  const std::string store = tree.path("corvane/defaults.ini");
  tree.write("corvane/defaults.ini", "damaged\n" + std::string(kLargestReadFile, '#'));
  // When linking fails, a regular file is copied: isMoved is false, the original stays at its
  // path, and the copy's bytes match it.
  const SetAside copied = setAsideDamagedStore(store, linkUnsupported);
  ASSERT_EQ(copied.error, 0);
  EXPECT_FALSE(copied.isMoved);
  EXPECT_EQ(copied.path, store + ".damaged");
  EXPECT_EQ(tree.read("corvane/defaults.ini.damaged"), tree.read("corvane/defaults.ini"));

  ASSERT_EQ(::unlink(store.c_str()), 0);
  // A FIFO cannot be copied as bytes, so this time the entry is renamed. It takes .damaged.2
  // because .damaged is already used.
  ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0);
  const SetAside moved = setAsideDamagedStore(store, linkUnsupported);
  ASSERT_EQ(moved.error, 0);
  EXPECT_TRUE(moved.isMoved);
  EXPECT_EQ(moved.path, store + ".damaged.2");
  struct stat status {};
  ASSERT_EQ(::lstat(moved.path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  // restoreDamagedStore uses the SetAside result to rename the moved FIFO back to the store path.
  restoreDamagedStore(store, moved);
  ASSERT_EQ(::lstat(store.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// A store the user keeps under a second name (a hard link into a folder of dotfiles) stays one
// file with both names.
TEST(XdgUserDefaultsStore, AHardLinkedStoreKeepsItsLink) {
  // A hard link to the store is made before the write, so both names share one inode.
  TemporaryTree tree;
  const std::string store = tree.path("corvane/defaults.ini");
  tree.write("corvane/defaults.ini", "[Defaults]\na=true\n");
  ASSERT_EQ(::link(store.c_str(), tree.path("kept.ini").c_str()), 0);
  XdgUserDefaults defaults(store, tree.root);
  // The new text is visible through kept.ini and the link count stays 2. The write changed the
  // file's contents instead of putting a new file under the store's name.
  EXPECT_EQ(defaults.setBool(true, "b"), std::nullopt);
  EXPECT_EQ(tree.read("kept.ini"), "[Defaults]\na=true\nb=true\n");
  struct stat status {};
  ASSERT_EQ(::stat(store.c_str(), &status), 0);
  EXPECT_EQ(status.st_nlink, 2U);
  // Shorter again: nothing of the longer text is left behind.
  ::unlink(tree.path("kept.ini").c_str());
  ASSERT_EQ(::link(store.c_str(), tree.path("kept.ini").c_str()), 0);
  // Written through the second name, so the store holds this longer text too.
  tree.write("kept.ini", "[Defaults]\na=true\nb=true\n# a long note the next write drops\n");
  // writeStoreText returns 0 on success, or an errno value such as EFBIG.
  EXPECT_EQ(writeStoreText(store, "[Defaults]\n", 0600), 0);
  // Only the short text remains, so the file was cut to the new length.
  EXPECT_EQ(tree.read("kept.ini"), "[Defaults]\n");
}

// What the reader would refuse as damaged is never written: the settings it holds stay readable.
TEST(XdgUserDefaultsStore, AWriteThatWouldPassTheReadersLimitIsRefused) {
  // The prefix is 18 bytes, then kLargestReadFile - 19 '#' characters and a newline, exactly
  // kLargestReadFile bytes in all. A file of exactly the limit is still read, so the limit is
  // inclusive.
  TemporaryTree tree;
  const std::string prefix = "[Defaults]\na=true\n";
  const std::string full = prefix + std::string(kLargestReadFile - prefix.size() - 1, '#') + "\n";
  ASSERT_EQ(full.size(), kLargestReadFile);
  tree.write("corvane/defaults.ini", full);
  XdgUserDefaults defaults(tree.path("corvane/defaults.ini"), tree.root);
  ASSERT_TRUE(defaults.boolForKey("a"));
  // Adding "b=true\n" would pass the limit, so the write is refused and the file is left as it
  // was.
  EXPECT_EQ(defaults.setBool(true, "b"), foundation::UserDefaultsFailure::notWritten);
  EXPECT_EQ(tree.read("corvane/defaults.ini"), full);
  EXPECT_TRUE(defaults.boolForKey("a"));
  EXPECT_FALSE(defaults.boolForKey("b"));
  // One byte past the limit makes writeStoreText itself report EFBIG.
  EXPECT_EQ(writeStoreText(tree.path("corvane/defaults.ini"), full + "x", 0600), EFBIG);
}

// A store of as many short lines as fit (every one a group header) took seconds of work per
// write while its lines were all held at once; walked one at a time it takes a few hundredths.
// Measured in the processor time this process spent, which waits on nothing.
TEST(XdgUserDefaultsStore, AStoreOfAMillionBytesOfGroupHeadersIsWrittenQuickly) {
  // Pairs of "[\n" are added while they fit 64 bytes under the limit. Every one is a group header
  // that is not [Defaults], so the first write appends a group. The 11-byte header and the 36-byte
  // key line keep the result under the limit.
  TemporaryTree tree;
  std::string text;
  while (text.size() + 2 <= kLargestReadFile - 64) {
    text += "[\n";
  }
  tree.write("corvane/defaults.ini", text);
  XdgUserDefaults defaults(tree.path("corvane/defaults.ini"), tree.root);
  const auto processorSeconds = [] {
    // CLOCK_PROCESS_CPUTIME_ID counts only processor time this process used, so time spent waiting
    // on the disk does not count.
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  };
  const double start = processorSeconds();
  for (const bool value : {true, false, true}) {
    EXPECT_EQ(defaults.setBool(value, kKey), std::nullopt);
  }
  const double spent = processorSeconds() - start;
  EXPECT_TRUE(defaults.boolForKey(kKey));
  // The final size is the original text plus one header and one key line. The later toggles
  // rewrote that line in place instead of adding more.
  EXPECT_EQ(tree.read("corvane/defaults.ini").size(),
            text.size() + std::string("[Defaults]\nAppLocation.suppressMovePrompt=true\n").size());
  // The bound covers all three writes together, measured in processor time.
  EXPECT_LT(spent, 1.5) << "three writes";
}

// boolForKey answers from what it last read while the file's size and modification time match what
// it saw then.
TEST(XdgUserDefaultsStore, ReadOnceAndKeptUntilTheFileChanges) {
  TemporaryTree tree;
  const std::string store = tree.path("corvane/defaults.ini");
  tree.write("corvane/defaults.ini", "[Defaults]\na=true\n");
  XdgUserDefaults defaults(store, tree.root);
  ASSERT_TRUE(defaults.boolForKey("a"));
  struct stat status {};
  ASSERT_EQ(::stat(store.c_str(), &status), 0);

  // Same file, same size, same time: what was read is what is answered, the file is not read.
  tree.write("corvane/defaults.ini", "[Defaults]\nb=true\n");
  const timespec times[2] = {status.st_atim, status.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, store.c_str(), times, 0), 0);
  EXPECT_TRUE(defaults.boolForKey("a"));
  EXPECT_FALSE(defaults.boolForKey("b"));

  // Changed by someone else: read again, and a write keeps what they wrote.
  const timespec later[2] = {status.st_atim, {status.st_mtim.tv_sec + 1, status.st_mtim.tv_nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, store.c_str(), later, 0), 0);
  EXPECT_FALSE(defaults.boolForKey("a"));
  EXPECT_TRUE(defaults.boolForKey("b"));
  // The write builds on the text just reread, so "b" is kept and the "a" read before is gone.
  EXPECT_EQ(defaults.setBool(true, "c"), std::nullopt);
  EXPECT_EQ(tree.read("corvane/defaults.ini"), "[Defaults]\nb=true\nc=true\n");
}

// A relative link target is resolved from the link's own folder.
TEST(XdgUserDefaultsStore, ALinkKeptAtHomeIsWrittenThroughAndALinkOutIsLeftAlone) {
  TemporaryTree tree;
  tree.write("home/dotfiles/defaults.ini", "[Defaults]\na=true\n");
  std::filesystem::create_directories(tree.path("home/.config/corvane"));
  std::filesystem::create_symlink("../../dotfiles/defaults.ini",
                                  tree.path("home/.config/corvane/defaults.ini"));
  // The second argument is the home root: a link leading inside it is written through and stays a
  // link. A link leading outside it is refused with refusedLink, though it can still be read.
  XdgUserDefaults linked(tree.path("home/.config/corvane/defaults.ini"), tree.path("home"));
  EXPECT_TRUE(linked.boolForKey("a"));
  EXPECT_EQ(linked.setBool(true, "b"), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_symlink(tree.path("home/.config/corvane/defaults.ini")));
  EXPECT_EQ(tree.read("home/dotfiles/defaults.ini"), "[Defaults]\na=true\nb=true\n");
  EXPECT_TRUE(linked.boolForKey("b"));

  tree.write("elsewhere/defaults.ini", "[Defaults]\na=true\n");
  std::filesystem::create_directories(tree.path("home/.config/other"));
  std::filesystem::create_symlink(tree.path("elsewhere/defaults.ini"),
                                  tree.path("home/.config/other/defaults.ini"));
  XdgUserDefaults outside(tree.path("home/.config/other/defaults.ini"), tree.path("home"));
  EXPECT_TRUE(outside.boolForKey("a"));
  EXPECT_EQ(outside.setBool(true, "b"), foundation::UserDefaultsFailure::refusedLink);
  EXPECT_TRUE(std::filesystem::is_symlink(tree.path("home/.config/other/defaults.ini")));
  EXPECT_EQ(tree.read("elsewhere/defaults.ini"), "[Defaults]\na=true\n");
  EXPECT_FALSE(outside.boolForKey("b"));
}

// The program tells the user about a link it won't write through, which only they can change;
// every other failure reads differently.
TEST(XdgUserDefaultsStore, ALinkItWontWriteThroughIsReportedAsRefused) {
  // Each target is refused before anything is written: outside home, not there at all, or a folder
  // inside home.
  struct Case {
    const char* name;
    // Where the store's link leads, relative to the tree.
    const char* target;
  };
  const Case cases[] = {
      {"out of home", "elsewhere/defaults.ini"},
      {"nowhere", "home/missing.ini"},
      {"to a folder at home", "home/folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryTree tree;
    tree.write("elsewhere/defaults.ini", "[Defaults]\na=true\n");
    std::filesystem::create_directories(tree.path("home/folder"));
    std::filesystem::create_directories(tree.path("home/.config/corvane"));
    const std::string store = tree.path("home/.config/corvane/defaults.ini");
    std::filesystem::create_symlink(tree.path(c.target), store);
    XdgUserDefaults defaults(store, tree.path("home"));
    EXPECT_EQ(defaults.setBool(true, kKey), foundation::UserDefaultsFailure::refusedLink);
    // Nothing is written at any target, and kKey reads false.
    EXPECT_FALSE(defaults.boolForKey(kKey));
    EXPECT_TRUE(std::filesystem::is_symlink(store));
  }
}

// Unlike a FIFO, which is moved aside, a folder in the store's place gives notWritten and is left
// untouched with its contents.
TEST(XdgUserDefaultsStore, AStoreThatCantBeReadIsNeverReplaced) {
  TemporaryTree tree;
  // A folder in the store's place: it exists, but can't be read as a file.
  tree.write("corvane/defaults.ini/kept", "x");
  XdgUserDefaults defaults(tree.path("corvane/defaults.ini"), tree.root);
  EXPECT_EQ(defaults.setBool(true, kKey), foundation::UserDefaultsFailure::notWritten);
  EXPECT_FALSE(defaults.boolForKey(kKey));
  EXPECT_EQ(tree.read("corvane/defaults.ini/kept"), "x");
}

// The store is created with one key first, so each refused key must leave that file exactly as it
// is.
TEST(XdgUserDefaultsStore, KeysTheStoreCantHoldAreNotWritten) {
  TemporaryTree tree;
  XdgUserDefaults defaults(tree.path("corvane/defaults.ini"), tree.root);
  EXPECT_EQ(defaults.setBool(true, kKey), std::nullopt);
  for (const char* key : {"", "a=b", "a\nb", "\r", "[Defaults]", " padded", "#comment"}) {
    SCOPED_TRACE(key);
    // setBool checks the key before touching the file; these are keys isStorableKey refuses.
    EXPECT_EQ(defaults.setBool(true, key), foundation::UserDefaultsFailure::notWritten);
    EXPECT_EQ(parseStoredSettings(tree.read("corvane/defaults.ini")),
              (StoredSettings{{kKey, true}}));
  }
  // After all the refusals the file is byte for byte what the first write made.
  EXPECT_EQ(tree.read("corvane/defaults.ini"), "[Defaults]\nAppLocation.suppressMovePrompt=true\n");
}

}  // namespace
}  // namespace corvane::xdg
