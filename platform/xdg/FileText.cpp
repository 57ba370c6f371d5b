#include "platform/xdg/FileText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace corvane::xdg {

namespace {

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
    const int result = ::close(fd);
    fd = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd;
};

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

// Why a file of `status` is not read: 0 when it is a regular file within `largest` bytes.
int unreadableKind(const struct stat& status, std::size_t largest) {
  if (S_ISDIR(status.st_mode)) {
    return EISDIR;
  }
  if (!S_ISREG(status.st_mode)) {
    return EINVAL;
  }
  if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > largest) {
    return EFBIG;
  }
  return 0;
}

// `path` with every link and "." or ".." resolved; empty when some part of it does not exist.
std::optional<std::string> resolvedPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return std::nullopt;
  }
  std::string text(resolved);
  std::free(resolved);
  return text;
}

}  // namespace

FileContents readFileText(const std::string& path, std::size_t largest) {
  // Looked at before opening, so that a device is never opened at all (opening some has effects
  // of its own), and again after, since the path may have changed in between.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return {errno, {}};
  }
  if (const int error = unreadableKind(status, largest); error != 0) {
    return {error, {}};
  }
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    return {errno, {}};
  }
  if (::fstat(file.get(), &status) != 0) {
    return {errno, {}};
  }
  if (const int error = unreadableKind(status, largest); error != 0) {
    return {error, {}};
  }
  FileContents contents;
  std::vector<char> buffer(16384);
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return {errno, {}};
    }
    if (count == 0) {
      return contents;
    }
    // A file that grows while it is read is held to the same limit.
    if (contents.text.size() + static_cast<std::size_t>(count) > largest) {
      return {EFBIG, {}};
    }
    contents.text.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

bool isDamagedFile(int readError) {
  return readError == EINVAL || readError == EFBIG;
}

WriteTarget writeTargetFor(const std::string& path, const std::string& homeFolder) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
    // No link: the path itself is replaced, and whatever stands in the way is reported then.
    return {0, path};
  }
  const std::optional<std::string> target = resolvedPath(path);
  const std::optional<std::string> home = resolvedPath(homeFolder);
  if (!target || !home) {
    return {EPERM, {}};
  }
  const std::string homePrefix = home->back() == '/' ? *home : *home + "/";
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
  if (errno != ENOENT) {
    return errno;
  }
  const std::string parent = parentOf(path);
  if (parent != path) {
    if (const int error = makeFolders(parent, mode); error != 0) {
      return error;
    }
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    return errno;
  }
  return 0;
}

int replaceFileText(const std::string& path, std::string_view text, mode_t mode) {
  const std::string folder = parentOf(path);
  if (const int error = makeFolders(folder, 0700); error != 0) {
    return error;
  }
  const auto slash = path.rfind('/');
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
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
    return error;
  }
  // The rename itself lasts only once the folder's entry is on the disk.
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) {
    ::fsync(directory.get());
  }
  return 0;
}

}  // namespace corvane::xdg
