/*
 * Carries out file operations on Linux with POSIX calls, and reports failures as errno numbers
 * wrapped by posixError. trashItem chooses a trash folder by device. The home trash under dataHome
 * is used when the item is on the same device, else a per-user trash on the item's volume. It
 * creates the files/info folders, claims a unique name by creating the .trashinfo, then renames
 * the item into files. copyItem relies on copyTree, which recurses through lstat so links are
 * recreated as links, and it removes any partial result on failure.
 */
#include "platform/xdg/LinuxFileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/xdg/FileText.h"

namespace corvane::xdg {

namespace {

constexpr std::string_view kErrorDomain = "NSPOSIXErrorDomain";

// The message is the system's text for the errno value.
foundation::Error posixError(int number) {
  return foundation::Error{std::string(kErrorDomain), number, std::strerror(number)};
}

// A lone "/" is kept, so "/a//" becomes "/a" and "/" stays "/".
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

// "a" gives ".", "/a" gives "/", and "/a/b" gives "/a". Callers strip trailing slashes first.
std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastComponentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The device of `path`, or of the nearest folder above it that exists.
std::optional<dev_t> deviceOfNearest(std::string path) {
  // Climbs one parent at a time while stat fails with ENOENT. Any other error, or reaching "/" or
  // ".", gives nullopt.
  for (;;) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
      return status.st_dev;
    }
    if (errno != ENOENT || path == "/" || path == ".") {
      return std::nullopt;
    }
    path = parentOf(path);
  }
}

// The highest folder above `path` that is still on `device`: the volume's top folder.
std::string topFolderOf(const std::string& path, dev_t device) {
  // Starts at the item's parent and climbs until the next folder up fails stat or is on another
  // device. For "/mnt/usb/docs/a", with a volume mounted at /mnt/usb, the result is "/mnt/usb".
  std::string top = parentOf(path);
  while (top != "/") {
    const std::string above = parentOf(top);
    struct stat status {};
    if (::stat(above.c_str(), &status) != 0 || status.st_dev != device) {
      break;
    }
    top = above;
  }
  return top;
}

// Makes `folder` for this user alone, or accepts it when it is already a real folder of theirs.
int makePrivateFolder(const std::string& folder) {
  // mkdir's mode is narrowed by the umask. After EEXIST, lstat makes a symlink at that name count
  // as not a folder, and the folder must belong to the real user id. Otherwise the result is
  // EPERM.
  if (::mkdir(folder.c_str(), 0700) == 0) {
    return 0;
  }
  if (errno != EEXIST) {
    return errno;
  }
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) {
    return errno;
  }
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) {
    return EPERM;
  }
  return 0;
}

struct Trash {
  std::string folder;
  // The volume's top folder, for the relative Path of a volume trash; empty for the home trash.
  std::string topFolder;
};

// `error` is set only on the fallback path, so it stays untouched when the shared trash is used. A
// top of "/" gives "/.Trash", not "//.Trash".
std::optional<Trash> volumeTrash(const std::string& topFolder, int& error) {
  const std::string uid = std::to_string(::getuid());
  // An administrator's shared trash counts only when it is a real folder with the sticky bit.
  const std::string shared = (topFolder == "/" ? "" : topFolder) + "/.Trash";
  struct stat status {};
  if (::lstat(shared.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
      (status.st_mode & S_ISVTX) != 0) {
    const std::string own = shared + "/" + uid;
    // When the per-user folder inside the shared trash can't be made, the code falls back to
    // ".Trash-uid".
    if (makePrivateFolder(own) == 0) {
      return Trash{own, topFolder};
    }
  }
  const std::string own = (topFolder == "/" ? "" : topFolder) + "/.Trash-" + uid;
  error = makePrivateFolder(own);
  if (error != 0) {
    return std::nullopt;
  }
  return Trash{own, topFolder};
}

// Local time with no zone, to the second. The 19 characters fit the 32-byte buffer.
std::string deletionDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// '/' counts as unreserved, so path separators stay literal in the encoded Path.
bool isUnreservedInPath(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::strchr("-_.!~*'()/", c) != nullptr;
}

int copyRegularFile(const std::string& from, const std::string& to, mode_t mode) {
  // O_NOFOLLOW makes a link at `from` fail instead of being copied through.
  const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (source < 0) {
    return errno;
  }
  // O_EXCL refuses an existing destination. The type bits are masked off the mode.
  const int destination =
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777);
  if (destination < 0) {
    const int error = errno;
    ::close(source);
    return error;
  }
  int error = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(source, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      error = errno;
      break;
    }
    if (count == 0) {
      break;
    }
    // A write may be partial, so the loop writes the rest. Its break leaves only this inner loop,
    // which is why the error is checked again below.
    for (ssize_t done = 0; done < count;) {
      const ssize_t written =
          ::write(destination, buffer + done, static_cast<size_t>(count - done));
      if (written < 0) {
        if (errno == EINTR) {
          continue;
        }
        error = errno;
        break;
      }
      done += written;
    }
    if (error != 0) {
      break;
    }
  }
  // The umask must not narrow what the original allows.
  if (error == 0 && ::fchmod(destination, mode & 07777) != 0) {
    error = errno;
  }
  ::close(source);
  // A close failure is reported only when nothing failed earlier.
  if (::close(destination) != 0 && error == 0) {
    error = errno;
  }
  return error;
}

int copyTree(const std::string& from, const std::string& to) {
  struct stat status {};
  // lstat is used so that a link is recreated rather than followed.
  if (::lstat(from.c_str(), &status) != 0) {
    return errno;
  }
  if (S_ISLNK(status.st_mode)) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(from, error);
    if (error) {
      return error.value();
    }
    return ::symlink(target.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  if (S_ISREG(status.st_mode)) {
    return copyRegularFile(from, to, status.st_mode);
  }
  // FIFOs, sockets and device files give ENOTSUP.
  if (!S_ISDIR(status.st_mode)) {
    return ENOTSUP;
  }
  // Writable for the copy's own sake until its contents are in.
  if (::mkdir(to.c_str(), 0700) != 0) {
    return errno;
  }
  std::error_code error;
  std::filesystem::directory_iterator entries(from, error);
  if (error) {
    return error.value();
  }
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    // The first failing child stops the walk. Whatever it made is left for copyItem to remove.
    if (const int failure = copyTree(from + "/" + name, to + "/" + name); failure != 0) {
      return failure;
    }
  }
  // The folder receives the source's permission bits only after its contents are in, so even a
  // read-only source folder can be filled.
  return ::chmod(to.c_str(), status.st_mode & 07777) == 0 ? 0 : errno;
}

}  // namespace

// Each byte outside the unreserved set becomes %XX in upper-case hex, and a multi-byte UTF-8
// character is encoded byte by byte. "My File" becomes "My%20File".
std::string trashInfoText(std::string_view originalPath, std::string_view deletionDate) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : originalPath) {
    const auto byte = static_cast<unsigned char>(c);
    if (isUnreservedInPath(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0f];
    }
  }
  return "[Trash Info]\nPath=" + encoded + "\nDeletionDate=" + std::string(deletionDate) + "\n";
}

LinuxFileManager::LinuxFileManager(std::string homeDirectory, std::string dataFolder)
    : home(withoutTrailingSlash(std::move(homeDirectory))),
      dataHome(withoutTrailingSlash(std::move(dataFolder))) {}

// weakly_canonical resolves links in the part of the path that exists. When it fails, the path is
// only normalized lexically, with no links resolved.
std::string LinuxFileManager::resolvingSymlinks(const std::string& path) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  if (error) {
    resolved = std::filesystem::path(path).lexically_normal();
  }
  return withoutTrailingSlash(resolved.string());
}

// stat follows links, so a dangling link counts as missing.
bool LinuxFileManager::fileExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

std::optional<foundation::Error> LinuxFileManager::trashItem(const std::string& givenPath) {
  const std::string path = withoutTrailingSlash(givenPath);
  struct stat item {};
  // lstat means a link is trashed itself, not its target.
  if (::lstat(path.c_str(), &item) != 0) {
    return posixError(errno);
  }
  const std::string homeTrash = dataHome + "/Trash";
  const auto homeTrashDevice = deviceOfNearest(homeTrash);

  std::optional<Trash> trash;
  int error = 0;
  // When no ancestor of the home trash can be stat'ed, the device is nullopt, never equal to the
  // item's, and the volume trash is chosen.
  if (homeTrashDevice == item.st_dev) {
    error = makeFolders(homeTrash, 0700);
    if (error == 0) {
      trash = Trash{homeTrash, ""};
    }
  } else {
    trash = volumeTrash(topFolderOf(path, item.st_dev), error);
  }
  if (!trash) {
    return posixError(error);
  }
  const std::string files = trash->folder + "/files";
  const std::string info = trash->folder + "/info";
  for (const std::string& folder : {files, info}) {
    if (const int failure = makePrivateFolder(folder); failure != 0) {
      return posixError(failure);
    }
  }

  // The home trash records the absolute path. A volume trash records the path relative to its top:
  // top "/mnt/usb" and path "/mnt/usb/docs/a" give "docs/a", and top "/" strips only the leading
  // slash.
  std::string recordedPath = path;
  if (!trash->topFolder.empty() && trash->topFolder != "/") {
    recordedPath = path.substr(trash->topFolder.size() + 1);
  } else if (trash->topFolder == "/") {
    recordedPath = path.substr(1);
  }
  const std::string text = trashInfoText(recordedPath, deletionDateNow());

  const std::string name = lastComponentOf(path);
  // Candidate names are "name", then "name.2" up to "name.9999". When all are taken, the result is
  // EEXIST.
  for (int attempt = 1; attempt < 10000; ++attempt) {
    const std::string trashedName = attempt == 1 ? name : name + "." + std::to_string(attempt);
    const std::string infoPath = info + "/" + trashedName + ".trashinfo";
    const std::string filesPath = files + "/" + trashedName;
    // The info file claims the name: whoever makes it first owns it.
    const int infoFile =
        ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (infoFile < 0) {
      if (errno == EEXIST) {
        continue;
      }
      return posixError(errno);
    }
    struct stat existing {};
    // A leftover item under this name in files also makes the name taken, so the new info file is
    // removed again.
    const bool isTaken = ::lstat(filesPath.c_str(), &existing) == 0;
    // The text must go out in one write; a short write is reported as EIO. fsync puts the info on
    // disk before the item moves.
    const ssize_t written = isTaken ? 0 : ::write(infoFile, text.data(), text.size());
    const int writeError = written < 0 ? errno : 0;
    const bool isWritten =
        !isTaken && written == static_cast<ssize_t>(text.size()) && ::fsync(infoFile) == 0;
    ::close(infoFile);
    if (isTaken) {
      ::unlink(infoPath.c_str());
      continue;
    }
    if (!isWritten) {
      ::unlink(infoPath.c_str());
      return posixError(writeError != 0 ? writeError : EIO);
    }
    // The chosen trash is on the item's device, so the move is a rename. When it fails, the
    // claimed info file is removed.
    if (::rename(path.c_str(), filesPath.c_str()) != 0) {
      const int renameError = errno;
      ::unlink(infoPath.c_str());
      return posixError(renameError);
    }
    return std::nullopt;
  }
  return posixError(EEXIST);
}

std::optional<foundation::Error> LinuxFileManager::copyItem(const std::string& from,
                                                            const std::string& to) {
  struct stat existing {};
  // lstat makes even a dangling link at `to` count as existing.
  if (::lstat(to.c_str(), &existing) == 0) {
    return posixError(EEXIST);
  }
  if (const int error = copyTree(from, to); error != 0) {
    // The copy did not exist before it started, so all of it goes.
    std::error_code ignored;
    std::filesystem::remove_all(to, ignored);
    return posixError(error);
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> LinuxFileManager::enumerator(const std::string& path) {
  std::error_code error;
  // The default options don't follow folder links.
  std::filesystem::recursive_directory_iterator entries(path, error);
  if (error) {
    return std::nullopt;
  }
  const std::filesystem::path base(path);
  std::vector<std::string> result;
  for (auto it = std::filesystem::begin(entries); it != std::filesystem::end(entries);
       it.increment(error)) {
    // An error partway through stops the walk and returns what was gathered, not nullopt.
    if (error) {
      break;
    }
    // Entries come out relative to `path`, such as "sub/file".
    result.push_back(it->path().lexically_relative(base).string());
  }
  return result;
}

int LinuxFileManager::removeExtendedAttribute(const std::string& path, std::string_view name) {
  std::string linuxName(name);
  // A name without one of these prefixes gets "user.", so "tag" becomes "user.tag".
  const bool hasNamespace = linuxName.starts_with("user.") || linuxName.starts_with("trusted.") ||
                            linuxName.starts_with("security.") || linuxName.starts_with("system.");
  if (!hasNamespace) {
    linuxName = "user." + linuxName;
  }
  // Returns 0 on success, else the errno value.
  return ::lremovexattr(path.c_str(), linuxName.c_str()) == 0 ? 0 : errno;
}

}  // namespace corvane::xdg
