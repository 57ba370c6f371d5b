#pragma once

// Stored settings on Linux: a small key file in the user's XDG configuration folder, read once
// and kept (read again only when the file was changed by someone else), replaced atomically
// (temporary file, sync, rename) at every write, so that a crash mid-write leaves the old or the
// new store, never a torn one.

#include <sys/types.h>

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Foundation.h"

namespace corvane::xdg {

// The store's text: "[Defaults]" and one "key=true" or "key=false" line per setting, and
// whatever else people or other versions put there, which is kept as it is.
using StoredSettings = std::map<std::string, bool, std::less<>>;

// Whether `key` can be written as a line and read back as the same key: not empty, without
// blanks around it, without "=", "[", "#" or a line break.
[[nodiscard]] bool isStorableKey(std::string_view key);

// The settings of the "[Defaults]" groups of `text`. Lines that are no such setting (another
// group's, a comment, a value other than true or false, a key that could not be written back)
// are passed over; a key given twice takes its last value.
[[nodiscard]] StoredSettings parseStoredSettings(std::string_view text);

// `text` with `key` set to `value`: every setting line of that key rewritten, or, when there is
// none, a line added to the first "[Defaults]" group, or the group added at the end. Every other
// line stays as it was. `key` must be storable.
[[nodiscard]] std::string storedSettingsWith(std::string_view text, std::string_view key,
                                             bool value);

class XdgUserDefaults final : public foundation::UserDefaults {
 public:
  // `storePath`: the store's file; its folder is made when a write needs it. `homeFolder`: the
  // user's home; a store that is a link is written through only to the user's own file in it.
  XdgUserDefaults(std::string storePath, std::string homeFolder);

  // `configHome`/<identifier, or "corvane" without one>/defaults.ini.
  [[nodiscard]] static std::string storePathFor(const std::string& configHome,
                                                const std::optional<std::string>& identifier);

  // A missing or unreadable store reads as empty, and so does a file that is none: a FIFO, a
  // device, one larger than any real store.
  [[nodiscard]] bool boolForKey(std::string_view key) override;
  // Writes the store with `key` set, every other line kept; a store with more than one name is
  // written in place, so that each name keeps it. A store that is not a regular file or is too
  // large is first kept aside as "<store>.damaged" (".damaged.2" and on for later ones, a few at
  // most); a store that would grow beyond what is read is not written; a store that exists but
  // can't be read (a folder, no permission) is left alone, and so is one that is a link leading
  // anywhere but to the user's own file at home (refusedLink). A key that can't be stored is not
  // written. On failure the file and what is read from it stay as they were.
  [[nodiscard]] std::optional<foundation::UserDefaultsFailure> setBool(
      bool value, std::string_view key) override;

 private:
  // What was last read or written, and the file it came from.
  struct Snapshot {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    // 0, or why the file was not read.
    int error = 0;
    std::string text;
    StoredSettings settings;
  };
  const Snapshot& current();

  std::string path;
  std::string home;
  std::optional<Snapshot> snapshot;
};

}  // namespace corvane::xdg
