/*
 * Writes this backend's store files so that a reader sees either the old content or the new.
 * replaceFileText writes a hidden temporary file beside the target, syncs it, renames it over the
 * target and syncs the folder. writeStoreText picks between that and rewriting in place, for a
 * regular file with more than one name. writeTargetFor decides where a write through a symbolic
 * link lands. setAsideDamagedStore keeps a damaged store under the first free ".damaged" name by
 * hard link, copy or rename, and restoreDamagedStore undoes whichever of these it did.
 */
#include "platform/xdg/FileText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace corvane::xdg {

namespace {

// "/a/b" gives "/a", "/a" gives "/", and "name" gives ".". Because "/" maps to itself,
// makeFolders' parent != path check ends its recursion there.
std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  ~FileDescriptor() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  [[nodiscard]] int get() const { return fd; }
  // Closes now, so that a failing close is seen; 0 or the error number.
  int close() {
    // fd becomes -1 so the destructor does not close the number a second time, whatever close
    // returned.
    const int result = ::close(fd);
    fd = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd;
};

// write may take fewer bytes than offered, so the loop drops what was written and tries the rest;
// EINTR is retried, and any other failure returns its errno.
int writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// `path` with every link and "." or ".." resolved; empty when some part of it does not exist.
std::optional<std::string> resolvedPath(const std::string& path) {
  // With a null buffer, realpath allocates the result, which std::free releases once it is copied.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return std::nullopt;
  }
  std::string text(resolved);
  std::free(resolved);
  return text;
}

}  // namespace

WriteTarget writeTargetFor(const std::string& path, const std::string& homeFolder) {
  struct stat status {};
  // A path that can't be lstat'ed, such as a missing one, also counts as no link.
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
    // No link: the path itself is replaced, and whatever stands in the way is reported then.
    return {0, path};
  }
  const std::optional<std::string> target = resolvedPath(path);
  const std::optional<std::string> home = resolvedPath(homeFolder);
  if (!target || !home) {
    return {EPERM, {}};
  }
  // The trailing slash keeps a sibling such as "/home/a" from passing as inside "/home/ab"; a home
  // of "/" already ends with one.
  const std::string homePrefix = home->back() == '/' ? *home : *home + "/";
  // stat follows the resolved path again; it must be a regular file owned by the effective user.
  if (target->compare(0, homePrefix.size(), homePrefix) != 0 ||
      ::stat(target->c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != ::geteuid()) {
    return {EPERM, {}};
  }
  return {0, *target};
}

int makeFolders(const std::string& path, mode_t mode) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
  }
  // Only a missing path is made; any other stat failure is returned as is.
  if (errno != ENOENT) {
    return errno;
  }
  const std::string parent = parentOf(path);
  // Parents are made first: for "/x/y/z", "/x" and then "/x/y" exist before "/x/y/z" is made.
  if (parent != path) {
    if (const int error = makeFolders(parent, mode); error != 0) {
      return error;
    }
  }
  // EEXIST passes, as another process may make the same folder in the meantime.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    return errno;
  }
  return 0;
}

int writeStoreText(const std::string& path, std::string_view text, mode_t mode) {
  if (text.size() > kLargestReadFile) {
    return EFBIG;
  }
  struct stat status {};
  // A link, a missing file or a file with one name takes the replace path; only a regular file
  // with two or more names is rewritten, keeping its inode shared.
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink < 2) {
    return replaceFileText(path, text, mode);
  }
  // O_NOFOLLOW makes the open fail if a link has taken the file's place since the lstat.
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    return errno;
  }
  int error = 0;
  if (::ftruncate(file.get(), 0) != 0) {
    error = errno;
  }
  if (error == 0) {
    error = writeAll(file.get(), text);
  }
  if (error == 0 && ::fsync(file.get()) != 0) {
    error = errno;
  }
  // The first error wins; a failing close is reported only when everything before it succeeded.
  if (const int closeError = file.close(); error == 0) {
    error = closeError;
  }
  return error;
}

namespace {

// Copies the regular file `from` to the new file `to`; 0 or the error number, and no `to` left
// on failure.
int copyFile(const std::string& from, const std::string& to) {
  FileDescriptor source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (source.get() < 0) {
    return errno;
  }
  // O_EXCL never overwrites an existing file at `to`; the copy gets mode 0600.
  FileDescriptor copy(
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (copy.get() < 0) {
    return errno;
  }
  int error = 0;
  std::vector<char> buffer(65536);
  for (;;) {
    const ssize_t count = ::read(source.get(), buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      error = errno;
      break;
    }
    if (count == 0) {
      break;
    }
    error = writeAll(copy.get(), std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    if (error != 0) {
      break;
    }
  }
  if (error == 0 && ::fsync(copy.get()) != 0) {
    error = errno;
  }
  if (const int closeError = copy.close(); error == 0) {
    error = closeError;
  }
  if (error != 0) {
    ::unlink(to.c_str());
  }
  return error;
}

// Whether link() failed because the file system has no hard links rather than for this file.
bool isWithoutHardLinks(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == EXDEV || error == EMLINK ||
         error == ENOSYS;
}

}  // namespace

SetAside setAsideDamagedStore(const std::string& path, int (*makeLink)(const char*, const char*)) {
  // Number 1 gives "<path>.damaged", and number 2 and on give "<path>.damaged.2" and so on.
  for (int number = 1; number <= kKeptDamagedStores; ++number) {
    const std::string aside =
        path + ".damaged" + (number == 1 ? std::string() : "." + std::to_string(number));
    struct stat status {};
    // The name is skipped when anything stands there, or when lstat fails for any reason but
    // ENOENT.
    if (::lstat(aside.c_str(), &status) == 0 || errno != ENOENT) {
      continue;
    }
    if (makeLink(path.c_str(), aside.c_str()) == 0) {
      return {0, aside, false};
    }
    const int linkError = errno;
    // The name was taken between the lstat and the link, so the next one is tried.
    if (linkError == EEXIST) {
      continue;
    }
    if (!isWithoutHardLinks(linkError)) {
      return {linkError, {}, false};
    }
    if (::lstat(path.c_str(), &status) != 0) {
      return {errno, {}, false};
    }
    if (S_ISREG(status.st_mode)) {
      const int error = copyFile(path, aside);
      return {error, error == 0 ? aside : std::string(), false};
    }
    // A FIFO or a device node has no content to copy: its name moves instead.
    if (::rename(path.c_str(), aside.c_str()) != 0) {
      return {errno, {}, false};
    }
    return {0, aside, true};
  }
  return {EEXIST, {}, false};
}

void restoreDamagedStore(const std::string& path, const SetAside& aside) {
  // A moved store goes back by rename; a link or copy is only unlinked, because the store is still
  // at `path`.
  if (aside.isMoved) {
    ::rename(aside.path.c_str(), path.c_str());
  } else {
    ::unlink(aside.path.c_str());
  }
}

int replaceFileText(const std::string& path, std::string_view text, mode_t mode) {
  const std::string folder = parentOf(path);
  if (const int error = makeFolders(folder, 0700); error != 0) {
    return error;
  }
  const auto slash = path.rfind('/');
  // "/d/s.ini" gives "/d/.s.ini.XXXXXX", and a bare "s.ini" gives "./.s.ini.XXXXXX"; mkostemp
  // replaces the X's.
  std::string temporary =
      folder + "/." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".XXXXXX";
  FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.get() < 0) {
    return errno;
  }
  int error = writeAll(file.get(), text);
  if (error == 0 && ::fchmod(file.get(), mode) != 0) {
    error = errno;
  }
  if (error == 0 && ::fsync(file.get()) != 0) {
    error = errno;
  }
  if (const int closeError = file.close(); error == 0) {
    error = closeError;
  }
  // The rename comes only after the close, so no write to the file is still in flight when it
  // appears under `path`.
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
    return error;
  }
  // The rename itself lasts only once the folder's entry is on the disk.
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder that can't be opened or synced does not change the result, since the rename has
  // already happened.
  if (directory.get() >= 0) {
    ::fsync(directory.get());
  }
  return 0;
}

}  // namespace corvane::xdg
