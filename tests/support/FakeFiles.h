#pragma once

// Recording doubles of the bundle, file and stored-settings seams: a small file system of paths
// and links held in memory, failures chosen per path, and a shared log of the calls that change
// something, for tests of step order.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Foundation.h"

namespace corvane::testing {

class FakeBundle final : public foundation::Bundle {
 public:
  std::string bundlePath() override { return path; }
  std::optional<std::string> bundleIdentifier() override { return identifier; }

  std::string path = "/Users/me/Downloads/Corvane.app";
  std::optional<std::string> identifier = "org.corvane.Corvane";
};

class FakeFileManager final : public foundation::FileManager {
 public:
  std::string homeDirectory() override { return home; }
  std::string systemApplicationsFolder() override { return systemApplications; }
  // Replaces every leading part of `path` that is a link, component by component, until none is
  // left; "." and ".." are removed as they come.
  std::string resolvingSymlinks(const std::string& path) override;
  bool fileExists(const std::string& path) override;
  std::optional<foundation::Error> trashItem(const std::string& path) override;
  std::optional<foundation::Error> copyItem(const std::string& from,
                                            const std::string& to) override;
  std::optional<std::vector<std::string>> enumerator(const std::string& path) override;
  int removeExtendedAttribute(const std::string& path, std::string_view name) override;

  // The error a failing call reports.
  static foundation::Error failure(std::string_view what);

  // The fake system.
  std::string home = "/Users/me";
  std::string systemApplications = "/Applications";
  // Absolute link path -> its target, absolute or relative to the link's folder.
  std::map<std::string, std::string, std::less<>> links;
  // Paths where something is (links are resolved before the lookup).
  std::set<std::string, std::less<>> existing;
  // What the enumerator lists below a path; a path without an entry can't be listed.
  std::map<std::string, std::vector<std::string>, std::less<>> listings;
  // Calls on these paths fail.
  std::set<std::string, std::less<>> untrashable;
  std::set<std::string, std::less<>> uncopyable;
  // removeExtendedAttribute answers this for every path (0: removed).
  int removeResult = 0;

  // Records, in call order.
  std::vector<std::string> trashed;
  std::vector<std::pair<std::string, std::string>> copies;
  std::vector<std::pair<std::string, std::string>> attributesRemoved;
  std::vector<std::string> enumerated;
  // The shared step log: "trash <path>", "copy <from> <to>", "xattr <path>".
  std::vector<std::string>* log = nullptr;
};

class FakeUserDefaults final : public foundation::UserDefaults {
 public:
  bool boolForKey(std::string_view key) override;
  std::optional<foundation::UserDefaultsFailure> setBool(bool value, std::string_view key) override;

  std::map<std::string, bool, std::less<>> values;
  // What every write answers; a refused write changes no value.
  std::optional<foundation::UserDefaultsFailure> failure;
  std::vector<std::string> reads;
  // Every write asked for, stored or not.
  std::vector<std::pair<std::string, bool>> writes;
};

}  // namespace corvane::testing
