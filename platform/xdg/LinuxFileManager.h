#pragma once

// Files on Linux: links resolved by the kernel, a copy that keeps links as links, the trash of the
// freedesktop.org Trash specification, extended attributes removed from links themselves.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Foundation.h"

namespace corvane::xdg {

class LinuxFileManager final : public foundation::FileManager {
 public:
  // `homeDirectory`: the user's home. `dataFolder`: the XDG data folder ($XDG_DATA_HOME, else
  // ~/.local/share), which holds the home trash.
  LinuxFileManager(std::string homeDirectory, std::string dataFolder);

  [[nodiscard]] std::string homeDirectory() override { return home; }
  // "/opt", where add-on application packages live on Linux.
  [[nodiscard]] std::string systemApplicationsFolder() override { return "/opt"; }
  [[nodiscard]] std::string resolvingSymlinks(const std::string& path) override;
  [[nodiscard]] bool fileExists(const std::string& path) override;
  // Into the home trash when the item is on the same file system as it, else into the trash of
  // the item's own volume ($topdir/.Trash/$uid when the administrator made it, else
  // $topdir/.Trash-$uid); the item is renamed, never copied or deleted. Its .trashinfo is written
  // first, under a name no other item holds ("name", "name.2", ...), and removed again when the
  // rename fails.
  [[nodiscard]] std::optional<foundation::Error> trashItem(const std::string& path) override;
  // Regular files with their permission bits, folders recursively, links as links. On failure,
  // whatever the copy had made at `to` is removed again; `from` is never changed.
  [[nodiscard]] std::optional<foundation::Error> copyItem(const std::string& from,
                                                          const std::string& to) override;
  [[nodiscard]] std::optional<std::vector<std::string>> enumerator(
      const std::string& path) override;
  // lremovexattr(2): the attribute's Linux name is `name` in the "user." namespace unless it
  // names a namespace of its own.
  int removeExtendedAttribute(const std::string& path, std::string_view name) override;

 private:
  std::string home;
  std::string dataHome;
};

// A trashinfo file's text for `originalPath` (absolute, or relative to the volume's top folder
// for a volume trash) deleted at `deletionDate` ("YYYY-MM-DDThh:mm:ss", local time): the path
// percent-encoded as a URL path.
[[nodiscard]] std::string trashInfoText(std::string_view originalPath,
                                        std::string_view deletionDate);

}  // namespace corvane::xdg
