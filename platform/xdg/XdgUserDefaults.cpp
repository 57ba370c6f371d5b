#include "platform/xdg/XdgUserDefaults.h"

#include <cerrno>
#include <utility>

#include "platform/xdg/FileText.h"

namespace corvane::xdg {

namespace {

constexpr std::string_view kGroup = "[Defaults]";

}  // namespace

std::optional<StoredSettings> parseStoredSettings(std::string_view text) {
  StoredSettings settings;
  bool isInGroup = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trimmedBlanks(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    if (line == kGroup) {
      isInGroup = true;
      continue;
    }
    const auto equals = line.find('=');
    if (!isInGroup || equals == std::string_view::npos || equals == 0) {
      return std::nullopt;
    }
    const std::string_view key = trimmedBlanks(line.substr(0, equals));
    const std::string_view value = trimmedBlanks(line.substr(equals + 1));
    if (value == "true") {
      settings[std::string(key)] = true;
    } else if (value == "false") {
      settings[std::string(key)] = false;
    } else {
      return std::nullopt;
    }
  }
  return settings;
}

std::string formatStoredSettings(const StoredSettings& settings) {
  std::string text(kGroup);
  text += '\n';
  for (const auto& [key, value] : settings) {
    text += key;
    text += value ? "=true\n" : "=false\n";
  }
  return text;
}

XdgUserDefaults::XdgUserDefaults(std::string storePath) : path(std::move(storePath)) {}

std::string XdgUserDefaults::storePathFor(const std::string& configHome,
                                          const std::optional<std::string>& identifier) {
  const std::string folder = identifier && !identifier->empty() ? *identifier : "corvane";
  return configHome + "/" + folder + "/defaults.ini";
}

bool XdgUserDefaults::boolForKey(std::string_view key) {
  const FileContents contents = readFileText(path);
  if (contents.error != 0) {
    return false;
  }
  const auto settings = parseStoredSettings(contents.text);
  if (!settings) {
    return false;
  }
  const auto found = settings->find(key);
  return found != settings->end() && found->second;
}

void XdgUserDefaults::setBool(bool value, std::string_view key) {
  // A key that could not be written back as it was read would be damaged on the next read.
  if (key.empty() || key.find_first_of("=\n\r[#") != std::string_view::npos ||
      trimmedBlanks(key) != key) {
    return;
  }
  const FileContents contents = readFileText(path);
  if (contents.error != 0 && contents.error != ENOENT) {
    return;
  }
  StoredSettings settings = contents.error == 0
                                ? parseStoredSettings(contents.text).value_or(StoredSettings{})
                                : StoredSettings{};
  settings[std::string(key)] = value;
  (void)replaceFileText(path, formatStoredSettings(settings), 0600);
}

}  // namespace corvane::xdg
