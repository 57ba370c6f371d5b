#pragma once

// Replacing a file that another program reads at any moment (node_exporter's textfile
// collector): the new content goes into a temporary file in the same folder, is flushed to disk,
// and is renamed over the old one, so a reader sees the old file or the new one, never part of
// either.

#include <optional>
#include <string>
#include <string_view>

namespace corvane::meter {

struct WriteFailure {
  // What failed, for one line on standard error: "No such file or directory".
  std::string reason;
};

// Writes `content` to `path` as above, readable by everyone (0644) and writable by its owner,
// as a textfile collector running as another user needs it. A link at `path` is replaced, not
// followed. Empty on success; on failure the old file is untouched and no temporary file is left.
[[nodiscard]] std::optional<WriteFailure> replaceFile(const std::string& path,
                                                      std::string_view content);

}  // namespace corvane::meter
