#pragma once

// Stored settings on Linux: a small key file in the user's XDG configuration folder, replaced
// atomically (temporary file, sync, rename) at every write, so that a crash mid-write leaves the
// old or the new store, never a torn one.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Foundation.h"

namespace corvane::xdg {

// The store's text: "[Defaults]" and one "key=true" or "key=false" line per setting.
using StoredSettings = std::map<std::string, bool, std::less<>>;
// Empty when the text is damaged: any line that is not the group, a comment, a blank line or
// such a setting.
[[nodiscard]] std::optional<StoredSettings> parseStoredSettings(std::string_view text);
[[nodiscard]] std::string formatStoredSettings(const StoredSettings& settings);

class XdgUserDefaults final : public foundation::UserDefaults {
 public:
  // `storePath`: the store's file; its folder is made when a write needs it.
  explicit XdgUserDefaults(std::string storePath);

  // `configHome`/<identifier, or "corvane" without one>/defaults.ini.
  [[nodiscard]] static std::string storePathFor(const std::string& configHome,
                                                const std::optional<std::string>& identifier);

  // Read from the file at every call; a missing, unreadable or damaged store reads as empty.
  [[nodiscard]] bool boolForKey(std::string_view key) override;
  // Reads the store afresh and writes it back with `key` set. A damaged store is replaced by one
  // holding only `key`; a store that exists but can't be read is left alone, and so is the
  // whole store when the write fails. A key the text can't hold (empty, with "=", "[", "#" or a
  // line break, or blanks around it) is not written.
  void setBool(bool value, std::string_view key) override;

 private:
  std::string path;
};

}  // namespace corvane::xdg
