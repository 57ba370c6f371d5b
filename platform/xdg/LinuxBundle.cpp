/*
 * Reads the bundle description file beside an executable and turns its key-file text into a
 * BundleDescription. parseBundleDescription goes through the lines from iniLines once, keeps only
 * the keys inside a "[Bundle]" group and refuses the whole text on any malformed line.
 * forExecutable finds the executable's folder, reads that folder's description file and uses the
 * parsed result only when both the read and the parse succeed.
 */
#include "platform/xdg/LinuxBundle.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/files/RegularFile.h"
#include "platform/xdg/FileText.h"
#include "platform/xdg/IniLines.h"

namespace corvane::xdg {

namespace {

// An empty value becomes nullopt. Only Identifier and FeedAddress go through here, so an empty
// Version stays an empty string.
std::optional<std::string> presentValue(std::string_view value) {
  return value.empty() ? std::nullopt : std::optional<std::string>(value);
}

}  // namespace

std::optional<BundleDescription> parseBundleDescription(std::string_view text) {
  BundleDescription description;
  bool hasGroup = false;
  bool isInGroup = false;
  for (const IniLine& line : iniLines(text, IniBlanks::everywhere)) {
    switch (line.kind) {
      case IniLineKind::blank:
      case IniLineKind::comment:
        continue;
      case IniLineKind::other:
        return std::nullopt;
      case IniLineKind::group:
        // A group line that does not end in ']' makes the whole text invalid.
        if (line.text.back() != ']') {
          return std::nullopt;
        }
        // Only the exact header "[Bundle]" opens the group. Any other header closes it, so its
        // keys are skipped.
        isInGroup = line.text == "[Bundle]";
        hasGroup = hasGroup || isInGroup;
        continue;
      case IniLineKind::entry:
        break;
    }
    // Only a line that starts with "=" has no key; a key that trims to nothing is unknown.
    if (line.text.front() == '=') {
      return std::nullopt;
    }
    // Keys outside "[Bundle]" are skipped, but the "=" check above still applies to them.
    if (!isInGroup) {
      continue;
    }
    // When a key repeats, its last value wins.
    if (line.key == "Identifier") {
      description.identifier = presentValue(line.value);
    } else if (line.key == "Version") {
      description.version = std::string(line.value);
    } else if (line.key == "FeedAddress") {
      description.feedAddress = presentValue(line.value);
    }
  }
  // Keys without any "[Bundle]" group count as not a description at all.
  if (!hasGroup) {
    return std::nullopt;
  }
  return description;
}

LinuxBundle::LinuxBundle(std::string bundlePath, BundleDescription bundleDescription)
    : path(std::move(bundlePath)), description(std::move(bundleDescription)) {}

LinuxBundle LinuxBundle::forExecutable(const std::string& executablePath) {
  std::error_code error;
  // When absolute() fails, the path is used as it was given.
  const std::filesystem::path absolute = std::filesystem::absolute(executablePath, error);
  std::string folder =
      (error ? std::filesystem::path(executablePath) : absolute).parent_path().string();
  // A bare relative name such as "corvane" has an empty parent, so "/" is used instead.
  if (folder.empty()) {
    folder = "/";
  }
  // These defaults stay when the file can't be read or doesn't parse.
  BundleDescription description{std::nullopt, "0", std::nullopt};
  const files::FileContents contents = files::readRegularFile(
      folder + "/" + std::string(kBundleDescriptionFileName), kLargestReadFile);
  if (contents.error == 0) {
    if (auto parsed = parseBundleDescription(contents.text)) {
      description = std::move(*parsed);
    }
  }
  return LinuxBundle(std::move(folder), std::move(description));
}

}  // namespace corvane::xdg
