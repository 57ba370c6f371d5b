#pragma once

// Whole small files read and replaced in one piece, for the stores of this backend.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::xdg {

// The largest file the stores read: far above any real settings file, autostart entry or bundle
// description, far below what would hurt to hold.
inline constexpr std::size_t kLargestReadFile = 1024 * 1024;

struct FileContents {
  // 0, or the system's error number: ENOENT when there is no file, EISDIR for a folder, EINVAL
  // for anything else that is not a regular file (a FIFO, a device, a socket), EFBIG for a file
  // larger than the limit.
  int error = 0;
  std::string text;
};

// The regular file at `path`, links followed, of at most `largest` bytes. Nothing but a regular
// file is opened, the open never blocks, and what was opened is checked again before it is read.
[[nodiscard]] FileContents readFileText(const std::string& path,
                                        std::size_t largest = kLargestReadFile);

// Whether a read failed because of what is at the path rather than a passing condition or its
// absence: not a regular file (other than a folder), or too large.
[[nodiscard]] bool isDamagedFile(int readError);

struct WriteTarget {
  // 0, or the system's error number; EPERM for a link that leads where we don't write.
  int error = 0;
  std::string path;
};

// Where a replacement of `path` should land so that a symbolic link the user keeps there stays
// a link: `path` itself when it is no link; for a link, the file it finally leads to, when that
// is a regular file of this user inside `homeFolder`. Any other link (dangling, leading out of
// the home folder, to another user's file or to something that is not a regular file) is
// refused with EPERM.
[[nodiscard]] WriteTarget writeTargetFor(const std::string& path, const std::string& homeFolder);

// Replaces the file at `path` with `text`: written to a temporary file beside it, synced,
// given `mode` and renamed over it, then the folder synced, so that whoever reads the path sees
// the old file or the new one, whatever happens meanwhile. Missing folders above it are made
// with mode 0700. 0 on success, else the system's error number; on failure nothing at `path`
// has changed and no temporary file is left.
[[nodiscard]] int replaceFileText(const std::string& path, std::string_view text, mode_t mode);

// Makes `path` and the folders above it that are missing, with `mode`; 0 or the error number.
[[nodiscard]] int makeFolders(const std::string& path, mode_t mode);

}  // namespace corvane::xdg
