#pragma once

// Reads sysfs attributes and lists sysfs directories. The power source reaches
// the kernel only through this interface, so that tests can count and fake
// every file it opens.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::linuxpower {

// One attribute kept open for reading again and again: sysfs makes a fresh value each time a
// file is read from its start, so a reading costs one system call and no allocation.
class SysfsFile {
 public:
  virtual ~SysfsFile() = default;

  // The attribute's whole text as one read from its start returns it, valid until the next call
  // on this object. Empty when it can't be read: missing (a supply gone, an attribute its driver
  // has not made yet), not a regular file, longer than `kMaxKeptAttributeSize`, or the driver has
  // no value right now. A file that fails is opened again at once and at every later call, so
  // that an attribute that reappears (a pack put back) is read where it is now. Main thread,
  // synchronous, never blocks.
  [[nodiscard]] virtual std::optional<std::string_view> read() = 0;
};

// Power-supply values are numbers and short words; a kept attribute this long or longer reads as
// absent.
inline constexpr std::size_t kMaxKeptAttributeSize = 256;

class SysfsReader {
 public:
  virtual ~SysfsReader() = default;

  // The attribute at `path`, kept open for repeated reads. Never null; opening is attempted at the
  // first read.
  [[nodiscard]] virtual std::unique_ptr<SysfsFile> openAttribute(const std::string& path) = 0;

  // The whole text of the attribute at `path`, as one read returns it. Empty when it can't be
  // read: missing, not a regular file (a directory, a FIFO), no permission, or the driver has no
  // value right now (the kernel then fails the read). Main thread, synchronous, never blocks.
  [[nodiscard]] virtual std::optional<std::string> readAttribute(const std::string& path) = 0;

  // The names of the entries in the directory at `path` (without "." and ".."), sorted. Entries
  // that are symbolic links are listed as they are, not followed. Empty when it can't be listed.
  [[nodiscard]] virtual std::optional<std::vector<std::string>> listDirectory(
      const std::string& path) = 0;
};

// The real file system: one open, read and close per attribute read whole, one open per
// directory listing; a kept attribute is one pread from offset 0 per reading.
class FileSysfsReader final : public SysfsReader {
 public:
  std::unique_ptr<SysfsFile> openAttribute(const std::string& path) override;
  std::optional<std::string> readAttribute(const std::string& path) override;
  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override;
};

}  // namespace corvane::linuxpower
