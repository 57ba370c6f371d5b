#pragma once

// Writing the stores of this backend: replaced in one piece (in place where a store has more
// than one name), damaged ones set aside first. They are read with platform/files.

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::xdg {

// The largest file the stores read, and so the largest they write: far above any real settings
// file, autostart entry or bundle description, far below what would hurt to hold.
inline constexpr std::size_t kLargestReadFile = std::size_t{1024} * 1024;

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

// Writes a store's `text` to `path`: refused with EFBIG when larger than kLargestReadFile, which
// the next read would refuse; written in place where the file has more than one name (a hard
// link the user keeps, which a replacement would break off, as editors do); replaced as
// replaceFileText does otherwise. 0 or the error number.
[[nodiscard]] int writeStoreText(const std::string& path, std::string_view text, mode_t mode);

// How many damaged stores of one name are kept: "<store>.damaged", then ".damaged.2" and on.
inline constexpr int kKeptDamagedStores = 5;

struct SetAside {
  // 0, or the system's error number; EEXIST when every name for a damaged store is taken.
  int error = 0;
  std::string path;
  // The store itself went to `path` (it could be neither linked nor copied there).
  bool isMoved = false;
};

// Keeps the damaged store at `path` under the first free name for one: a second name of the
// same file, or, on a file system without hard links, a copy (a regular file) or the store
// itself moved there (anything else). No earlier damaged store is ever replaced. `makeLink`
// makes the second name, as link(2) does.
[[nodiscard]] SetAside setAsideDamagedStore(const std::string& path,
                                            int (*makeLink)(const char*, const char*) = ::link);
// Undoes setAsideDamagedStore after a replacement that failed.
void restoreDamagedStore(const std::string& path, const SetAside& aside);

// Makes `path` and the folders above it that are missing, with `mode`; 0 or the error number.
[[nodiscard]] int makeFolders(const std::string& path, mode_t mode);

}  // namespace corvane::xdg
