#include "platform/files/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace corvane::files {

namespace {

// Closes the descriptor on every way out.
class ReadDescriptor {
 public:
  explicit ReadDescriptor(int descriptor) : fd(descriptor) {}
  ~ReadDescriptor() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  ReadDescriptor(const ReadDescriptor&) = delete;
  ReadDescriptor& operator=(const ReadDescriptor&) = delete;
  [[nodiscard]] int get() const { return fd; }

 private:
  int fd;
};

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

}  // namespace

FileContents readRegularFile(const std::string& path, std::size_t largest) {
  // Looked at before opening, so that a device is never opened at all (opening some has effects
  // of its own), and again after, since the path may have changed in between.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return {errno, {}};
  }
  if (const int error = unreadableKind(status, largest); error != 0) {
    return {error, {}};
  }
  const ReadDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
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
  // Room for what the file holds now, so that a large one is not copied as it grows.
  contents.text.reserve(static_cast<std::size_t>(status.st_size));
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

}  // namespace corvane::files
