#pragma once

// A private folder for one test, removed with everything in it when the test ends.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace corvane::testing {

class TemporaryTree {
 public:
  TemporaryTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-tree-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
      root = pattern;
    }
  }
  ~TemporaryTree() {
    std::error_code ignored;
    // Folders a test made read-only must be opened up again to be removed.
    std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root, ignored);
  }
  TemporaryTree(const TemporaryTree&) = delete;
  TemporaryTree& operator=(const TemporaryTree&) = delete;

  // `relative` under the root, as a path text.
  [[nodiscard]] std::string path(const std::string& relative) const {
    return relative.empty() ? root : root + "/" + relative;
  }

  // Writes `text` to `relative`, making the folders above it.
  void write(const std::string& relative, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
    std::ofstream(path(relative), std::ios::binary) << text;
  }

  [[nodiscard]] std::string read(const std::string& relative) const {
    std::ifstream file(path(relative), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  [[nodiscard]] bool exists(const std::string& relative) const {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path(relative), ignored));
  }

  std::string root;
};

}  // namespace corvane::testing
