#include "platform/xdg/LinuxBundle.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/xdg/FileText.h"

namespace corvane::xdg {

namespace {

std::optional<std::string> presentValue(std::string_view value) {
  return value.empty() ? std::nullopt : std::optional<std::string>(value);
}

}  // namespace

std::optional<BundleDescription> parseBundleDescription(std::string_view text) {
  BundleDescription description;
  bool hasGroup = false;
  bool isInGroup = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trimmedBlanks(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    if (line.front() == '[') {
      if (line.back() != ']') {
        return std::nullopt;
      }
      isInGroup = line == "[Bundle]";
      hasGroup = hasGroup || isInGroup;
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) {
      return std::nullopt;
    }
    if (!isInGroup) {
      continue;
    }
    const std::string_view key = trimmedBlanks(line.substr(0, equals));
    const std::string_view value = trimmedBlanks(line.substr(equals + 1));
    if (key == "Identifier") {
      description.identifier = presentValue(value);
    } else if (key == "Version") {
      description.version = std::string(value);
    } else if (key == "FeedAddress") {
      description.feedAddress = presentValue(value);
    }
  }
  if (!hasGroup) {
    return std::nullopt;
  }
  return description;
}

std::string formatBundleDescription(const BundleDescription& description) {
  std::string text = "[Bundle]\n";
  if (description.identifier) {
    text += "Identifier=" + *description.identifier + "\n";
  }
  text += "Version=" + description.version + "\n";
  if (description.feedAddress) {
    text += "FeedAddress=" + *description.feedAddress + "\n";
  }
  return text;
}

LinuxBundle::LinuxBundle(std::string bundlePath, BundleDescription description)
    : path(std::move(bundlePath)), description(std::move(description)) {}

LinuxBundle LinuxBundle::forExecutable(const std::string& executablePath) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(executablePath, error);
  std::string folder =
      (error ? std::filesystem::path(executablePath) : absolute).parent_path().string();
  if (folder.empty()) {
    folder = "/";
  }
  BundleDescription description{std::nullopt, "0", std::nullopt};
  const FileContents contents =
      readFileText(folder + "/" + std::string(kBundleDescriptionFileName));
  if (contents.error == 0) {
    if (auto parsed = parseBundleDescription(contents.text)) {
      description = std::move(*parsed);
    }
  }
  return LinuxBundle(std::move(folder), std::move(description));
}

}  // namespace corvane::xdg
