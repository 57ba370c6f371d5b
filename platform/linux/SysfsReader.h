#pragma once

// Reads sysfs attributes and lists sysfs directories. The power source reaches
// the kernel only through this interface, so that tests can count and fake
// every file it opens.

#include <optional>
#include <string>
#include <vector>

namespace corvane::linuxpower {

class SysfsReader {
 public:
  virtual ~SysfsReader() = default;

  // The whole text of the attribute at `path`, as one read returns it. Empty when it can't be
  // read: missing, not a regular file (a directory, a FIFO), no permission, or the driver has no
  // value right now (the kernel then fails the read). Main thread, synchronous, never blocks.
  [[nodiscard]] virtual std::optional<std::string> readAttribute(const std::string& path) = 0;

  // The names of the entries in the directory at `path` (without "." and ".."), sorted. Entries
  // that are symbolic links are listed as they are, not followed. Empty when it can't be listed.
  [[nodiscard]] virtual std::optional<std::vector<std::string>> listDirectory(
      const std::string& path) = 0;
};

// The real file system: one open, read and close per attribute, one open per directory listing.
class FileSysfsReader final : public SysfsReader {
 public:
  std::optional<std::string> readAttribute(const std::string& path) override;
  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override;
};

}  // namespace corvane::linuxpower
