#include "platform/qt/housekeeping/SoftwareCenter.h"

#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>

#include "platform/files/RegularFile.h"

namespace corvane::qt {

Installation installationOf(std::string_view executablePath) {
  for (const std::string_view prefix : {"/opt/", "/usr/"}) {
    if (executablePath.substr(0, prefix.size()) == prefix) {
      return Installation::package;
    }
  }
  return Installation::portable;
}

namespace {

constexpr std::string_view kAppStreamHandler = "x-scheme-handler/appstream";

// Far above any desktop entry or the index of a folder of them, far below what would hurt to hold.
constexpr std::size_t kLargestApplicationIndex = std::size_t{4} * 1024 * 1024;

// Whether the list `value` of a MimeType key ("a;b;") names the "appstream:" handler.
bool namesAppStreamHandler(std::string_view value) {
  while (!value.empty()) {
    const auto end = value.find(';');
    if (value.substr(0, end) == kAppStreamHandler) {
      return true;
    }
    if (end == std::string_view::npos) {
      break;
    }
    value.remove_prefix(end + 1);
  }
  return false;
}

// The value of the first line of `text` that starts with `key` followed by "=", if any.
std::optional<std::string_view> valueOf(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
      return line.substr(key.size() + 1);
    }
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace

bool hasAppStreamHandler(const std::vector<std::string>& applicationFolders) {
  for (const std::string& folder : applicationFolders) {
    // The index the desktop database keeps of the folder's handlers.
    const files::FileContents cache =
        files::readRegularFile(folder + "/mimeinfo.cache", kLargestApplicationIndex);
    if (cache.error == 0) {
      const auto handlers = valueOf(cache.text, kAppStreamHandler);
      if (handlers && !handlers->empty()) {
        return true;
      }
    }
    // A folder whose index is missing or stale: the entries themselves.
    const QStringList entries =
        QDir(QString::fromStdString(folder)).entryList({QStringLiteral("*.desktop")}, QDir::Files);
    for (const QString& entry : entries) {
      const files::FileContents contents =
          files::readRegularFile(folder + "/" + entry.toStdString(), kLargestApplicationIndex);
      if (contents.error != 0) {
        continue;
      }
      if (const auto types = valueOf(contents.text, "MimeType");
          types && namesAppStreamHandler(*types)) {
        return true;
      }
    }
  }
  return false;
}

bool desktopHasAppStreamHandler() {
  std::vector<std::string> folders;
  for (const QString& folder :
       QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
    folders.push_back(folder.toStdString());
  }
  return hasAppStreamHandler(folders);
}

std::string softwareCenterPageOf(std::string_view identifier) {
  return "appstream://" + std::string(identifier);
}

}  // namespace corvane::qt
