#pragma once

// Whole small files read and replaced in one piece, for the stores of this backend.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace corvane::xdg {

struct FileContents {
  // 0, or the system's error number (ENOENT when there is no file).
  int error = 0;
  std::string text;
};

[[nodiscard]] FileContents readFileText(const std::string& path);

// Replaces the file at `path` with `text`: written to a temporary file beside it, synced,
// given `mode` and renamed over it, then the folder synced, so that whoever reads the path sees
// the old file or the new one, whatever happens meanwhile. Missing folders above it are made
// with mode 0700. 0 on success, else the system's error number; on failure nothing at `path`
// has changed and no temporary file is left.
[[nodiscard]] int replaceFileText(const std::string& path, std::string_view text, mode_t mode);

// `text` without the blanks around it: spaces and tabs, and a carriage return at its end, as a
// line of an ini-style file written on another system may carry.
[[nodiscard]] std::string_view trimmedBlanks(std::string_view text);

// Makes `path` and the folders above it that are missing, with `mode`; 0 or the error number.
[[nodiscard]] int makeFolders(const std::string& path, mode_t mode);

}  // namespace corvane::xdg
