/*
 * Exercises LinuxFileManager against real files in a temporary tree: copying a bundle folder,
 * listing it, removing extended attributes, resolving links and moving items to the trash. Each
 * test builds a Files fixture whose manager uses the tree's home and data folders, so no call
 * touches the real home. snapshot records a folder's contents as sorted strings, which lets a copy
 * or a trashed item be compared with its source byte for byte. makeBundle supplies a folder with
 * relative, dangling, folder and outside links. Trashing on other volumes runs in a child process
 * with its own mount namespace, so its tmpfs mounts stay inside the test.
 */
#include "platform/xdg/LinuxFileManager.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/xdg/DesktopWords.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TemporaryTree.h"

namespace corvane::xdg {
namespace {

namespace fs = std::filesystem;
using testing::inPrivateMountNamespace;
using testing::TemporaryTree;

// Every path below `root` with what it is: "d" folder, "l -> target" link, "f <text>" file,
// "other" for the rest (never opened: a named pipe would block).
std::vector<std::string> snapshot(const std::string& root) {
  // Each entry is the path relative to root followed by its kind, so two trees are equal exactly
  // when their layouts, link texts and file bytes match.
  std::vector<std::string> entries;
  std::error_code error;
  // Errors are reported through error instead of exceptions, so a missing root ends the walk with
  // no entries.
  for (fs::recursive_directory_iterator it(root, error), end; it != end; it.increment(error)) {
    const std::string relative = it->path().lexically_relative(root).string();
    // The link test comes first because is_directory follows links: share-link would otherwise be
    // listed as a folder.
    if (it->is_symlink()) {
      entries.push_back(relative + " l -> " + fs::read_symlink(it->path()).string());
    } else if (it->is_directory()) {
      entries.push_back(relative + " d");
    } else if (!it->is_regular_file()) {
      entries.push_back(relative + " other");
    } else {
      std::ifstream file(it->path(), std::ios::binary);
      entries.push_back(relative + " f " + std::string(std::istreambuf_iterator<char>(file), {}));
    }
  }
  // Sorted because the iterator's order is unspecified, so equal trees give equal vectors.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A small application folder with links of every kind.
void makeBundle(const TemporaryTree& tree, const std::string& at) {
  tree.write(at + "/corvane", "program");
  tree.write(at + "/share/locale/de/LC_MESSAGES/corvane.mo", "catalog");
  fs::create_symlink("corvane", tree.path(at + "/corvane-link"));
  // Its target does not exist, so only a copy that keeps links as links can reproduce it.
  fs::create_symlink("/nonexistent/target", tree.path(at + "/dangling"));
  fs::create_directory_symlink("share", tree.path(at + "/share-link"));
  // outside.txt lies beside the folder, not inside it, so tests can check afterwards that it kept
  // its place and its text.
  fs::create_symlink(tree.path("outside.txt"), tree.path(at + "/outside-link"));
  tree.write("outside.txt", "outside");
  // Owner rwx plus group read is an uncommon mode, so the copy test can see that the mode was
  // carried over.
  fs::permissions(tree.path(at + "/corvane"), fs::perms::owner_all | fs::perms::group_read);
}

// A temporary tree with a manager whose home is tree/home and whose data folder is
// tree/home/.local/share, where the home trash is made.
struct Files {
  TemporaryTree tree;
  // tree is declared first, so it is built before this initialiser reads its paths.
  LinuxFileManager files{tree.path("home"), tree.path("home/.local/share")};
};

// Debian has no "/Applications": add-on application packages live in /opt.
TEST(LinuxFileManager, SystemApplicationsFolderIsOpt) {
  Files f;
  EXPECT_EQ(f.files.systemApplicationsFolder(), "/opt");
}

// A PC is no Mac, and its file manager has no one name.
TEST(LinuxDesktopWords, NameTheComputerAndAnyFileManager) {
  const foundation::PlatformWords words = desktopWords();
  EXPECT_EQ(words.computer, "Computer");
  EXPECT_EQ(words.moveByHand,
            "Drag Corvane to the Applications folder in your file manager, then open it from "
            "there.");
}

// copyItem makes a new folder inside an existing dst. Comparing snapshots checks every file's
// bytes, every link's own target text and the layout at once.
TEST(LinuxFileCopy, KeepsLinksAsLinksAndFilesWithTheirMode) {
  Files f;
  makeBundle(f.tree, "src/Corvane.app");
  fs::create_directory(f.tree.path("dst"));
  // A disengaged optional means success.
  ASSERT_EQ(f.files.copyItem(f.tree.path("src/Corvane.app"), f.tree.path("dst/Corvane.app")),
            std::optional<foundation::Error>{});
  EXPECT_EQ(snapshot(f.tree.path("dst/Corvane.app")), snapshot(f.tree.path("src/Corvane.app")));
  // symlink_status is needed here because status would follow the link and see a folder.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(f.tree.path("dst/Corvane.app/share-link"))));
  EXPECT_EQ(fs::status(f.tree.path("dst/Corvane.app/corvane")).permissions(),
            fs::perms::owner_all | fs::perms::group_read);
  // Nothing left the application folder, and nothing outside it changed.
  EXPECT_EQ(f.tree.read("outside.txt"), "outside");
}

// The destination already exists, so copyItem fails with EEXIST and neither merges into it nor
// replaces it: the old folder still holds only its one file.
TEST(LinuxFileCopy, RefusesAnExistingDestinationAndLeavesIt) {
  Files f;
  makeBundle(f.tree, "src/Corvane.app");
  f.tree.write("dst/Corvane.app/old", "old copy");
  const auto error =
      f.files.copyItem(f.tree.path("src/Corvane.app"), f.tree.path("dst/Corvane.app"));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, EEXIST);
  EXPECT_EQ(snapshot(f.tree.path("dst")),
            (std::vector<std::string>{"Corvane.app d", "Corvane.app/old f old copy"}));
}

// A FIFO in the source makes the copy fail partway; copyItem reports ENOTSUP, removes the whole
// partial destination and changes nothing in the source.
TEST(LinuxFileCopy, AFailureHalfWayRemovesThePartialCopyAndKeepsTheSource) {
  Files f;
  makeBundle(f.tree, "src/Corvane.app");
  // A named pipe is nothing a copy can reproduce.
  ASSERT_EQ(::mkfifo(f.tree.path("src/Corvane.app/share/pipe").c_str(), 0600), 0);
  // Taken after the FIFO exists, so the comparison covers it too; snapshot lists it as other
  // without opening it.
  const auto before = snapshot(f.tree.path("src"));
  fs::create_directory(f.tree.path("dst"));
  const auto error =
      f.files.copyItem(f.tree.path("src/Corvane.app"), f.tree.path("dst/Corvane.app"));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, ENOTSUP);
  EXPECT_FALSE(f.tree.exists("dst/Corvane.app"));
  EXPECT_EQ(snapshot(f.tree.path("src")), before);
}

// enumerator gives paths relative to the folder. It enters real folders but lists links, including
// share-link and the dangling one, without entering them. The set is compared sorted, and order is
// checked only as parent before child.
TEST(LinuxFileEnumerator, ListsEveryDepthFoldersFirstWithoutFollowingLinks) {
  Files f;
  makeBundle(f.tree, "app");
  const auto entries = f.files.enumerator(f.tree.path("app"));
  ASSERT_TRUE(entries.has_value());
  std::vector<std::string> sorted = *entries;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"corvane", "corvane-link", "dangling", "outside-link",
                                              "share", "share-link", "share/locale",
                                              "share/locale/de", "share/locale/de/LC_MESSAGES",
                                              "share/locale/de/LC_MESSAGES/corvane.mo"}));
  // Index of an entry in the unsorted list; the sorted comparison has already shown both entries
  // are present.
  const auto position = [&](const std::string& entry) {
    return std::find(entries->begin(), entries->end(), entry) - entries->begin();
  };
  EXPECT_LT(position("share"), position("share/locale"));
  EXPECT_LT(position("share/locale/de/LC_MESSAGES"),
            position("share/locale/de/LC_MESSAGES/corvane.mo"));
  // A missing folder gives nullopt, not an empty list.
  EXPECT_EQ(f.files.enumerator(f.tree.path("missing")), std::nullopt);
}

// removeExtendedAttribute takes the name without the user. prefix and returns 0 or an errno value.
// Called on the link it returns non-zero and the target keeps its attribute, so the call acts on
// the link itself.
TEST(LinuxExtendedAttributes, AreRemovedFromLinksThemselvesNeverFromTargets) {
  Files f;
  f.tree.write("app/file", "x");
  fs::create_symlink("file", f.tree.path("app/link"));
  const std::string file = f.tree.path("app/file");
  // If the file system refuses user attributes, the test is skipped rather than failed.
  if (::setxattr(file.c_str(), "user.com.apple.quarantine", "1", 1, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user extended attributes";
  }
  EXPECT_NE(f.files.removeExtendedAttribute(f.tree.path("app/link"), "com.apple.quarantine"), 0);
  EXPECT_GT(::getxattr(file.c_str(), "user.com.apple.quarantine", nullptr, 0), 0);

  EXPECT_EQ(f.files.removeExtendedAttribute(file, "com.apple.quarantine"), 0);
  EXPECT_LT(::getxattr(file.c_str(), "user.com.apple.quarantine", nullptr, 0), 0);
  // A second removal finds nothing and returns ENODATA.
  EXPECT_EQ(f.files.removeExtendedAttribute(file, "com.apple.quarantine"), ENODATA);
}

// resolvingSymlinks follows links and folds . and .. in the part of the path that exists, then
// appends the missing rest unchanged, and drops a trailing slash. AppsAgain is a relative link to
// Apps, so two links are followed in a row.
TEST(LinuxLinkResolution, ResolvesWhatExistsAndKeepsTheRest) {
  Files f;
  f.tree.write("real/Applications/Corvane.app/corvane", "");
  fs::create_directory_symlink(f.tree.path("real/Applications"), f.tree.path("Apps"));
  fs::create_directory_symlink("Apps", f.tree.path("AppsAgain"));
  // real is made canonical too, since the tree's own path may itself pass through links.
  const std::string real = fs::canonical(f.tree.path("real")).string();
  struct Case {
    std::string path;
    std::string resolved;
  };
  const Case cases[] = {
      {f.tree.path("Apps/Corvane.app"), real + "/Applications/Corvane.app"},
      {f.tree.path("AppsAgain/Corvane.app/"), real + "/Applications/Corvane.app"},
      {f.tree.path("Apps/Missing/More"), real + "/Applications/Missing/More"},
      {f.tree.path("Apps/./Corvane.app/../Corvane.app"), real + "/Applications/Corvane.app"},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(f.files.resolvingSymlinks(c.path), c.resolved);
  }
}

// The item's name holds a space and a percent sign to exercise the encoding of Path. The trash
// folder must be made with mode 0700, and the date is checked only by its shape because it is the
// local time of the call.
TEST(LinuxTrash, MovesTheItemIntoTheHomeTrashWithAValidInfoFile) {
  Files f;
  makeBundle(f.tree, "Applications/Corvane 1%.app");
  const auto bundleBefore = snapshot(f.tree.path("Applications/Corvane 1%.app"));
  const std::string item = f.tree.path("Applications/Corvane 1%.app");

  ASSERT_EQ(f.files.trashItem(item), std::optional<foundation::Error>{});

  EXPECT_FALSE(f.tree.exists("Applications/Corvane 1%.app"));
  const std::string trash = "home/.local/share/Trash";
  EXPECT_EQ(snapshot(f.tree.path(trash + "/files/Corvane 1%.app")), bundleBefore);
  const std::string info = f.tree.read(trash + "/info/Corvane 1%.app.trashinfo");
  std::string encoded = item;
  // Only the name part is rewritten, so the test expects the tree's own path to hold nothing that
  // needs encoding.
  encoded.replace(encoded.find(" 1%"), 3, "%201%25");
  // "[Trash Info]", the percent-encoded path, and a local date and time as YYYY-MM-DDThh:mm:ss.
  const std::string head = "[Trash Info]\nPath=" + encoded + "\nDeletionDate=";
  ASSERT_EQ(info.substr(0, head.size()), head) << info;
  const std::string date = info.substr(head.size());
  // 'd' marks a place that must be a digit; every other character, including the final line break,
  // must match exactly.
  const std::string shape = "dddd-dd-ddTdd:dd:dd\n";
  ASSERT_EQ(date.size(), shape.size()) << info;
  for (std::size_t index = 0; index < shape.size(); ++index) {
    SCOPED_TRACE(index);
    if (shape[index] == 'd') {
      EXPECT_TRUE(date[index] >= '0' && date[index] <= '9') << info;
    } else {
      EXPECT_EQ(date[index], shape[index]) << info;
    }
  }
  struct stat status {};
  ASSERT_EQ(::stat(f.tree.path(trash).c_str(), &status), 0);
  // Only the permission bits are compared: the home trash must be private to its owner.
  EXPECT_EQ(status.st_mode & 0777, 0700U);
  // The links' target outside the folder is untouched.
  EXPECT_EQ(f.tree.read("outside.txt"), "outside");
}

// Trashing the same name again gives the later items .2 and .3, and the first keeps the plain
// name. A name is taken when info/ already holds it, so the leftover Other.app.trashinfo pushes
// Other.app to .2 and is itself left unchanged.
TEST(LinuxTrash, ANameClashGetsANewNameAndOverwritesNothing) {
  Files f;
  for (const char* text : {"first", "second", "third"}) {
    SCOPED_TRACE(text);
    // Writing the same path again makes a new item, since the previous one was moved away.
    f.tree.write("Applications/Corvane.app", text);
    ASSERT_EQ(f.files.trashItem(f.tree.path("Applications/Corvane.app")),
              std::optional<foundation::Error>{});
  }
  // An info file left over by another program claims its name too.
  f.tree.write("home/.local/share/Trash/info/Other.app.trashinfo", "left over");
  f.tree.write("Other.app", "other");
  ASSERT_EQ(f.files.trashItem(f.tree.path("Other.app")), std::optional<foundation::Error>{});

  const std::string trash = "home/.local/share/Trash/";
  EXPECT_EQ(f.tree.read(trash + "files/Corvane.app"), "first");
  EXPECT_EQ(f.tree.read(trash + "files/Corvane.app.2"), "second");
  EXPECT_EQ(f.tree.read(trash + "files/Corvane.app.3"), "third");
  EXPECT_EQ(f.tree.read(trash + "files/Other.app.2"), "other");
  EXPECT_EQ(f.tree.read(trash + "info/Other.app.trashinfo"), "left over");
  for (const char* name : {"Corvane.app", "Corvane.app.2", "Corvane.app.3", "Other.app.2"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(f.tree.exists(trash + "info/" + name + ".trashinfo"));
  }
}

// A missing item fails with ENOENT and leaves no info file behind.
TEST(LinuxTrash, AnItemThatIsNotThereFailsAndWritesNoInfoFile) {
  Files f;
  const auto error = f.files.trashItem(f.tree.path("Applications/Missing.app"));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, ENOENT);
  EXPECT_FALSE(f.tree.exists("home/.local/share/Trash/info/Missing.app.trashinfo"));
}

// A plain file where the Trash folder belongs means the trash can't be made; the call reports an
// error and the item stays with its content.
TEST(LinuxTrash, AHomeTrashThatCantBeMadeFailsAndKeepsTheItem) {
  Files f;
  f.tree.write("home/.local/share/Trash", "a file, not a folder");
  f.tree.write("Applications/Corvane.app/corvane", "program");
  EXPECT_TRUE(f.files.trashItem(f.tree.path("Applications/Corvane.app")).has_value());
  EXPECT_EQ(f.tree.read("Applications/Corvane.app/corvane"), "program");
}

// How the trash of a volume other than the home's is chosen for each way its top folder can be
// prepared: the description of where each item went, or "skip: ..." where this machine allows no
// private mount namespace. Each volume is a tmpfs mounted, in a child process's own mount
// namespace, on a folder of the test's tree, so nothing outside the tree is touched.
std::string trashOnOtherVolumes(const TemporaryTree& tree) {
  // The lambda's string is all that comes back from the namespace, so every outcome, skips
  // included, is written into it.
  return inPrivateMountNamespace([&] {
    std::string result;
    const std::string uid = std::to_string(::getuid());
    // prepare sets up a volume's top folder before the item to trash is made.
    struct Volume {
      const char* name;
      std::function<void(const std::string& top)> prepare;
    };
    const Volume volumes[] = {
        {"no shared trash", [](const std::string&) {}},
        {"shared trash with the sticky bit",
         [](const std::string& top) { ::mkdir((top + "/.Trash").c_str(), 01777); }},
        {"shared trash without the sticky bit",
         [](const std::string& top) { ::mkdir((top + "/.Trash").c_str(), 0777); }},
        {"shared trash is a link",
         [](const std::string& top) {
           ::mkdir((top + "/elsewhere").c_str(), 01777);
           fs::create_directory_symlink("elsewhere", top + "/.Trash");
         }},
    };
    int index = 0;
    for (const Volume& volume : volumes) {
      // Each volume gets its own numbered folder, volume0 to volume3, so the mounts and trashes of
      // different cases never meet.
      const std::string top = tree.path("volume" + std::to_string(index++));
      fs::create_directories(top);
      // A refused mount, such as one without the needed privilege, turns the whole run into a
      // skip.
      if (::mount("tmpfs", top.c_str(), "tmpfs", 0, "mode=0755") != 0) {
        return std::string("skip: tmpfs mount refused (") + std::strerror(errno) + ")";
      }
      volume.prepare(top);
      fs::create_directories(top + "/Apps/Corvane.app");
      // The manager is given the tree's home, so the home trash would appear under tree/home if it
      // were used.
      LinuxFileManager files(tree.path("home"), tree.path("home/.local/share"));
      const auto error = files.trashItem(top + "/Apps/Corvane.app");
      std::string where = "nowhere";
      // Both places a volume's trash may take are probed: a uid folder inside a shared .Trash, and
      // .Trash-uid at the top.
      for (const std::string& candidate : {".Trash/" + uid, ".Trash-" + uid}) {
        if (fs::is_directory(top + "/" + candidate + "/files/Corvane.app")) {
          where = candidate;
        }
      }
      std::string path = "-";
      // If the item went nowhere, this stream fails to open and path stays "-".
      std::ifstream info(top + "/" + where + "/info/Corvane.app.trashinfo");
      for (std::string line; std::getline(info, line);) {
        if (line.starts_with("Path=")) {
          // substr(5) drops "Path="; the expected "Apps/Corvane.app" shows that on another volume
          // the path is relative to the top folder.
          path = line.substr(5);
        }
      }
      // One line per volume: its name, ok or error, where the item went, the info file's Path, and
      // whether the item is still in place.
      result += std::string(volume.name) + ": " + (error ? "error" : "ok") + " " + where + " " +
                path + (fs::exists(top + "/Apps/Corvane.app") ? " kept" : " moved") + "\n";
    }
    return result;
  });
}

// A shared .Trash is used, with a uid folder inside, only when it is a real folder with the sticky
// bit. Without the sticky bit, or when .Trash is a link, the item goes to .Trash-uid at the top.
TEST(LinuxTrash, AnItemOnAnotherVolumeGoesToThatVolumesOwnTrash) {
  Files f;
  const std::string result = trashOnOtherVolumes(f.tree);
  if (result.starts_with("skip: ")) {
    GTEST_SKIP() << result.substr(6);
  }
  const std::string uid = std::to_string(::getuid());
  EXPECT_EQ(result, "no shared trash: ok .Trash-" + uid + " Apps/Corvane.app moved\n" +
                        "shared trash with the sticky bit: ok .Trash/" + uid +
                        " Apps/Corvane.app moved\n" +
                        "shared trash without the sticky bit: ok .Trash-" + uid +
                        " Apps/Corvane.app moved\n" + "shared trash is a link: ok .Trash-" + uid +
                        " Apps/Corvane.app moved\n");
  // The home trash was never made for them.
  EXPECT_FALSE(f.tree.exists("home/.local/share/Trash"));
}

// The space, the two UTF-8 bytes of é, '#', '?' and '%' are percent-encoded in upper-case hex
// while '/' and '.' stay; the date is written as given.
TEST(TrashInfoText, EncodesThePathAsAUrlPath) {
  EXPECT_EQ(trashInfoText("/a b/\u00e9#?%/c.app", "2026-12-17T12:00:00"),
            "[Trash Info]\nPath=/a%20b/%C3%A9%23%3F%25/c.app\n"
            "DeletionDate=2026-12-17T12:00:00\n");
}

}  // namespace
}  // namespace corvane::xdg
