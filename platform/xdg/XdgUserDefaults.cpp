#include "platform/xdg/XdgUserDefaults.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files/RegularFile.h"
#include "platform/xdg/FileText.h"
#include "platform/xdg/IniLines.h"

namespace corvane::xdg {

namespace {

constexpr std::string_view kGroup = "[Defaults]";

// The key and value of a setting line, when it is one.
std::optional<std::pair<std::string_view, bool>> settingOf(const IniLine& line) {
  // A key that could not be written back as it was read is not a setting: treating it as one
  // would damage the store at the next write.
  if (line.kind != IniLineKind::entry || !isStorableKey(line.key) ||
      (line.value != "true" && line.value != "false")) {
    return std::nullopt;
  }
  return std::pair{line.key, line.value == "true"};
}

}  // namespace

bool isStorableKey(std::string_view key) {
  return !key.empty() && key.find_first_of("=\n\r[#") == std::string_view::npos &&
         key.front() != ' ' && key.front() != '\t' && key.back() != ' ' && key.back() != '\t';
}

StoredSettings parseStoredSettings(std::string_view text) {
  StoredSettings settings;
  bool isInGroup = false;
  for (const IniLine& line : iniLines(text, IniBlanks::everywhere)) {
    if (line.kind == IniLineKind::group) {
      isInGroup = line.text == kGroup;
    } else if (const auto setting = settingOf(line); isInGroup && setting) {
      settings.insert_or_assign(std::string(setting->first), setting->second);
    }
  }
  return settings;
}

std::string storedSettingsWith(std::string_view text, std::string_view key, bool value) {
  const std::string setting = std::string(key) + (value ? "=true" : "=false");
  std::string result;
  bool isInGroup = false;
  bool isInFirstGroup = false;
  bool hasSeenGroup = false;
  bool isFound = false;
  // Where a new line goes: after the last line of the first group that is not blank.
  std::optional<std::size_t> insertAt;
  for (const IniLine& line : iniLines(text, IniBlanks::everywhere)) {
    if (line.kind == IniLineKind::group) {
      isInGroup = line.text == kGroup;
      isInFirstGroup = isInGroup && !hasSeenGroup;
      hasSeenGroup = hasSeenGroup || isInGroup;
    }
    const auto existing = isInGroup ? settingOf(line) : std::nullopt;
    if (existing && existing->first == key) {
      // The line's own ending is kept, a carriage return included.
      result += setting;
      result += line.ending;
      isFound = true;
    } else {
      result += line.raw;
    }
    if (isInFirstGroup && line.kind != IniLineKind::blank) {
      insertAt = result.size();
    }
  }
  if (isFound) {
    return result;
  }
  if (insertAt) {
    const bool endsLine = *insertAt > 0 && result[*insertAt - 1] == '\n';
    result.insert(*insertAt, endsLine ? setting + "\n" : "\n" + setting + "\n");
    return result;
  }
  if (!result.empty() && result.back() != '\n') {
    result += '\n';
  }
  return result + std::string(kGroup) + "\n" + setting + "\n";
}

XdgUserDefaults::XdgUserDefaults(std::string storePath, std::string homeFolder)
    : path(std::move(storePath)), home(std::move(homeFolder)) {}

std::string XdgUserDefaults::storePathFor(const std::string& configHome,
                                          const std::optional<std::string>& identifier) {
  const std::string folder = identifier && !identifier->empty() ? *identifier : "corvane";
  return configHome + "/" + folder + "/defaults.ini";
}

const XdgUserDefaults::Snapshot& XdgUserDefaults::current() {
  struct stat status {};
  const int statError = ::stat(path.c_str(), &status) == 0 ? 0 : errno;
  Snapshot fresh;
  if (statError == 0) {
    fresh.device = status.st_dev;
    fresh.inode = status.st_ino;
    fresh.size = status.st_size;
    fresh.modified = status.st_mtim;
  }
  const bool isUnchanged =
      snapshot &&
      (statError != 0 ? snapshot->error == statError
                      : snapshot->device == fresh.device && snapshot->inode == fresh.inode &&
                            snapshot->size == fresh.size &&
                            snapshot->modified.tv_sec == fresh.modified.tv_sec &&
                            snapshot->modified.tv_nsec == fresh.modified.tv_nsec);
  if (isUnchanged) {
    return *snapshot;
  }
  if (statError != 0) {
    fresh.error = statError;
  } else {
    files::FileContents contents = files::readRegularFile(path, kLargestReadFile);
    fresh.error = contents.error;
    fresh.text = std::move(contents.text);
    fresh.settings = parseStoredSettings(fresh.text);
  }
  snapshot = std::move(fresh);
  return *snapshot;
}

bool XdgUserDefaults::boolForKey(std::string_view key) {
  const StoredSettings& settings = current().settings;
  const auto found = settings.find(key);
  return found != settings.end() && found->second;
}

std::optional<foundation::UserDefaultsFailure> XdgUserDefaults::setBool(bool value,
                                                                        std::string_view key) {
  using foundation::UserDefaultsFailure;
  if (!isStorableKey(key)) {
    return UserDefaultsFailure::notWritten;
  }
  // Asked first, so that a link is reported as one whatever it leads to.
  const WriteTarget target = writeTargetFor(path, home);
  if (target.error == EPERM) {
    return UserDefaultsFailure::refusedLink;
  }
  if (target.error != 0) {
    return UserDefaultsFailure::notWritten;
  }
  const Snapshot& now = current();
  const bool isDamaged = files::isDamagedFile(now.error);
  if (now.error != 0 && now.error != ENOENT && !isDamaged) {
    return UserDefaultsFailure::notWritten;
  }
  const std::string text = storedSettingsWith(now.error == 0 ? now.text : "", key, value);
  if (text.size() > kLargestReadFile) {
    // The next read would find it damaged and lose every setting in it.
    return UserDefaultsFailure::notWritten;
  }
  if (!isDamaged) {
    if (writeStoreText(target.path, text, 0600) != 0) {
      return UserDefaultsFailure::notWritten;
    }
  } else {
    // A store we can't read is never silently replaced: a name of its own keeps it, beside the
    // ones damaged before, and stays when the replacement fails.
    const SetAside aside = setAsideDamagedStore(target.path);
    if (aside.error != 0) {
      return UserDefaultsFailure::notWritten;
    }
    if (replaceFileText(target.path, text, 0600) != 0) {
      restoreDamagedStore(target.path, aside);
      return UserDefaultsFailure::notWritten;
    }
  }
  snapshot.reset();
  (void)current();
  return std::nullopt;
}

}  // namespace corvane::xdg
