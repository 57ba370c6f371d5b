/*
 * Implements the in-memory file manager and stored-settings doubles. Paths are split into
 * components and rejoined, links are resolved by splicing each link's target into the path still
 * to walk, and existence is checked only after that resolution. Trash, copy and attribute calls
 * are logged and recorded before any chosen failure is applied, so failed calls still show in the
 * records.
 */
#include "tests/support/FakeFiles.h"

namespace corvane::testing {

namespace {

// Drops empty pieces, so doubled and trailing slashes vanish: "/a//b/" gives {"a", "b"}.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> result;
  std::string current;
  for (const char c : path) {
    if (c == '/') {
      if (!current.empty()) {
        result.push_back(current);
      }
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) {
    result.push_back(current);
  }
  return result;
}

// Puts a slash before each part, so {"a", "b"} gives "/a/b", and no parts give "/".
std::string join(const std::vector<std::string>& parts) {
  std::string result;
  for (const auto& part : parts) {
    result += '/';
    result += part;
  }
  return result.empty() ? "/" : result;
}

}  // namespace

std::string FakeFileManager::resolvingSymlinks(const std::string& path) {
  std::vector<std::string> pending = components(path);
  std::vector<std::string> resolved;
  // A loop of links stops here, as the kernel's ELOOP would.
  int linksLeft = 40;
  std::size_t index = 0;
  while (index < pending.size()) {
    // Copied, not referenced, because `pending` is replaced further down while this value is still
    // in use.
    const std::string part = pending[index++];
    if (part == ".") {
      continue;
    }
    if (part == "..") {
      // ".." at the root stays at the root.
      if (!resolved.empty()) {
        resolved.pop_back();
      }
      continue;
    }
    resolved.push_back(part);
    // Only the prefix walked so far is looked up, so a link anywhere along the path is found.
    const auto link = links.find(join(resolved));
    // Once the count is used up, further links are kept as plain components.
    if (link == links.end() || linksLeft-- == 0) {
      continue;
    }
    resolved.pop_back();
    // The components after the link are kept and walked again after its target.
    std::vector<std::string> rest(pending.begin() + static_cast<std::ptrdiff_t>(index),
                                  pending.end());
    pending = components(link->second);
    // An absolute target restarts from the root; a relative one continues in the link's folder.
    // For example, with "/a" linking to "b", "/a/c" becomes {"b", "c"} under "/" and resolves to
    // "/b/c".
    if (!link->second.empty() && link->second.front() == '/') {
      resolved.clear();
    }
    pending.insert(pending.end(), rest.begin(), rest.end());
    index = 0;
  }
  return join(resolved);
}

bool FakeFileManager::fileExists(const std::string& path) {
  // Only the asked path is resolved; entries in `existing` are compared as stored.
  return existing.contains(resolvingSymlinks(path));
}

foundation::Error FakeFileManager::failure(std::string_view what) {
  return foundation::Error{"FakeFileManager", 13, "Can't " + std::string(what)};
}

std::optional<foundation::Error> FakeFileManager::trashItem(const std::string& path) {
  if (log != nullptr) {
    log->push_back("trash " + path);
  }
  trashed.push_back(path);
  if (untrashable.contains(path)) {
    return failure("trash " + path);
  }
  // Only the exact path given is removed; it is not resolved first.
  existing.erase(path);
  return std::nullopt;
}

std::optional<foundation::Error> FakeFileManager::copyItem(const std::string& from,
                                                           const std::string& to) {
  if (log != nullptr) {
    log->push_back("copy " + from + " " + to);
  }
  copies.emplace_back(from, to);
  // The source's existence is not checked; an existing destination fails the copy.
  if (uncopyable.contains(from) || existing.contains(to)) {
    return failure("copy " + from);
  }
  existing.insert(to);
  return std::nullopt;
}

std::optional<std::vector<std::string>> FakeFileManager::enumerator(const std::string& path) {
  enumerated.push_back(path);
  const auto listing = listings.find(path);
  if (listing == listings.end()) {
    return std::nullopt;
  }
  return listing->second;
}

int FakeFileManager::removeExtendedAttribute(const std::string& path, std::string_view name) {
  if (log != nullptr) {
    log->push_back("xattr " + path);
  }
  attributesRemoved.emplace_back(path, std::string(name));
  return removeResult;
}

bool FakeUserDefaults::boolForKey(std::string_view key) {
  reads.emplace_back(key);
  const auto found = values.find(key);
  // A key never written reads false.
  return found != values.end() && found->second;
}

std::optional<foundation::UserDefaultsFailure> FakeUserDefaults::setBool(bool value,
                                                                         std::string_view key) {
  writes.emplace_back(std::string(key), value);
  // The failure is never cleared, so every later write is refused too.
  if (!failure) {
    values[std::string(key)] = value;
  }
  return failure;
}

}  // namespace corvane::testing
