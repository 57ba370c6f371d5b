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
constexpr std::size_t kMaxAttributeSize = 64 * 1024;

}  // namespace

std::optional<std::string> FileSysfsReader::readAttribute(const std::string& path) {
  // Non-blocking: a FIFO or device node where an attribute should be would otherwise hold the
  // main thread forever at the open or the read. Sysfs attributes are regular files; nothing else
  // is read.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) {
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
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
