#include "platform/linux/SysfsReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace corvane::linuxpower {

namespace {

// A sysfs attribute holds at most one page (4 KiB on x86, 16 KiB on Apple-silicon kernels);
// anything longer is not an attribute we know.
constexpr std::size_t kMaxAttributeSize = std::size_t{64} * 1024;

// Non-blocking: a FIFO or device node where an attribute should be would otherwise hold the main
// thread forever at the open or the read. Sysfs attributes are regular files; nothing else is
// read. -1 when the path can't be opened or is not a regular file.
int openRegularFile(const char* path) {
  const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) {
    return -1;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

class KeptFile final : public SysfsFile {
 public:
  explicit KeptFile(std::string filePath) : path(std::move(filePath)) {}
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;
  ~KeptFile() override { close(); }

  std::optional<std::string_view> read() override {
    std::optional<std::size_t> size;
    if (descriptor >= 0) {
      size = readFromStart();
    }
    // Never opened, or the read failed: a removed device's attributes fail every read of the
    // descriptors opened before, while the path may already lead to its successor.
    if (!size) {
      close();
      descriptor = openRegularFile(path.c_str());
      if (descriptor < 0) {
        return std::nullopt;
      }
      size = readFromStart();
    }
    if (!size) {
      close();
      return std::nullopt;
    }
    if (*size >= buffer.size()) {
      return std::nullopt;
    }
    return std::string_view(buffer.data(), *size);
  }

 private:
  std::optional<std::size_t> readFromStart() {
    for (;;) {
      const ssize_t count = ::pread(descriptor, buffer.data(), buffer.size(), 0);
      if (count >= 0) {
        return static_cast<std::size_t>(count);
      }
      if (errno != EINTR) {
        return std::nullopt;
      }
    }
  }

  void close() {
    if (descriptor >= 0) {
      ::close(descriptor);
      descriptor = -1;
    }
  }

  std::string path;
  int descriptor = -1;
  std::array<char, kMaxKeptAttributeSize> buffer{};
};

}  // namespace

std::unique_ptr<SysfsFile> FileSysfsReader::openAttribute(const std::string& path) {
  return std::make_unique<KeptFile>(path);
}

std::optional<std::string> FileSysfsReader::readAttribute(const std::string& path) {
  const int descriptor = openRegularFile(path.c_str());
  if (descriptor < 0) {
    return std::nullopt;
  }
  std::string text;
  std::array<char, 4096> buffer{};
  bool isComplete = false;
  while (text.size() <= kMaxAttributeSize) {
    const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (count == 0) {
      isComplete = true;
      break;
    }
    text.append(buffer.data(), static_cast<std::size_t>(count));
  }
  ::close(descriptor);
  if (!isComplete || text.size() > kMaxAttributeSize) {
    return std::nullopt;
  }
  return text;
}

std::optional<std::vector<std::string>> FileSysfsReader::listDirectory(const std::string& path) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) {
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace corvane::linuxpower
