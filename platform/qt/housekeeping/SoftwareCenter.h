#pragma once

// Where the running copy was installed, and whether the desktop has a software centre to send the
// user to for a package's updates. Reads the desktop's application folders only; main thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::qt {

// How the running copy was installed, told by where its program lies (a path with links
// resolved): under /opt or /usr it came with a package, which the system updates; anywhere else
// it is a portable copy, such as one in ~/Applications.
enum class Installation : std::uint8_t { package, portable };
[[nodiscard]] Installation installationOf(std::string_view executablePath);

// Whether a desktop entry in one of `applicationFolders` opens "appstream:" addresses, as a
// software centre does: named in the folder's mimeinfo.cache, or in an entry's MimeType.
[[nodiscard]] bool hasAppStreamHandler(const std::vector<std::string>& applicationFolders);
// The same for the folders where this desktop keeps its application entries.
[[nodiscard]] bool desktopHasAppStreamHandler();
// The page of the application `identifier` in the desktop's software centre.
[[nodiscard]] std::string softwareCenterPageOf(std::string_view identifier);

}  // namespace corvane::qt
