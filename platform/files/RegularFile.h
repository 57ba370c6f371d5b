#pragma once

// Reading a whole file that may come from anyone: the one reader for every part of the program
// that reads a file (settings, the autostart entry, the bundle's description, a local release
// feed, a script of the emulated machine). Only a regular file is read, never one larger than its
// reader says it can use, and the read never blocks on what is not a file.

#include <cstddef>
#include <string>

namespace corvane::files {

struct FileContents {
  // 0, or the system's error number: ENOENT when there is no file, EISDIR for a folder, EINVAL
  // for anything else that is not a regular file (a FIFO, a device, a socket), EFBIG for a file
  // larger than the limit.
  int error = 0;
  std::string text;
};

// The regular file at `path`, links followed, of at most `largest` bytes. Nothing but a regular
// file is opened, the open never blocks, and what was opened is checked again before it is read.
[[nodiscard]] FileContents readRegularFile(const std::string& path, std::size_t largest);

// Whether a read failed because of what is at the path rather than a passing condition or its
// absence: not a regular file (other than a folder), or too large.
[[nodiscard]] bool isDamagedFile(int readError);

}  // namespace corvane::files
