#include "platform/xdg/XdgAutostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files/RegularFile.h"
#include "platform/xdg/FileText.h"
#include "platform/xdg/IniLines.h"

namespace corvane::xdg {

namespace {

constexpr std::string_view kReservedCharacters = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view kEscapedInsideQuotes = "\"`$\\";
constexpr std::string_view kErrorDomain = "org.freedesktop.autostart";

std::string quotedArgument(std::string_view argument) {
  std::string result;
  const bool needsQuotes =
      argument.empty() || argument.find_first_of(kReservedCharacters) != std::string_view::npos;
  if (needsQuotes) {
    result += '"';
  }
  for (const char c : argument) {
    if (needsQuotes && kEscapedInsideQuotes.find(c) != std::string_view::npos) {
      result += '\\';
    }
    result += c;
    // A literal percent sign is written twice, quoted or not: field codes are expanded after
    // the quotes are undone.
    if (c == '%') {
      result += '%';
    }
  }
  if (needsQuotes) {
    result += '"';
  }
  return result;
}

// The key file's escapes of a string value, applied after quoting.
std::string escapedStringValue(std::string_view text) {
  std::string result;
  for (const char c : text) {
    switch (c) {
      case '\\':
        result += "\\\\";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\t':
        result += "\\t";
        break;
      case '\r':
        result += "\\r";
        break;
      default:
        result += c;
    }
  }
  return result;
}

std::optional<std::string> unescapedStringValue(std::string_view value) {
  std::string result;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      result += value[i];
      continue;
    }
    if (++i == value.size()) {
      return std::nullopt;
    }
    switch (value[i]) {
      case '\\':
        result += '\\';
        break;
      case 's':
        result += ' ';
        break;
      case 'n':
        result += '\n';
        break;
      case 't':
        result += '\t';
        break;
      case 'r':
        result += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return result;
}

// Whether `text` is well-formed UTF-8, as every desktop entry must be.
bool isUtf8(std::string_view text) {
  std::size_t index = 0;
  while (index < text.size()) {
    const auto lead = static_cast<unsigned char>(text[index]);
    std::size_t length = 0;
    char32_t point = 0;
    if (lead < 0x80) {
      ++index;
      continue;
    }
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
      point = lead & 0x1fU;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      point = lead & 0x0fU;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      point = lead & 0x07U;
    } else {
      return false;
    }
    if (index + length > text.size()) {
      return false;
    }
    for (std::size_t next = 1; next < length; ++next) {
      const auto byte = static_cast<unsigned char>(text[index + next]);
      if ((byte & 0xc0U) != 0x80) {
        return false;
      }
      point = (point << 6U) | (byte & 0x3fU);
    }
    // Overlong forms, surrogates and points past the last one are not UTF-8.
    const char32_t smallest = length == 3 ? 0x800 : (length == 4 ? 0x10000 : 0x80);
    if (point < smallest || (point >= 0xd800 && point <= 0xdfff) || point > 0x10ffff) {
      return false;
    }
    index += length;
  }
  return true;
}

// Whether a desktop entry can name `program`: the Exec key's program may hold no "=", a string
// value no control character but the tab and the line break it escapes, and the file is UTF-8.
bool isNameableProgram(std::string_view program) {
  const bool hasControl = std::any_of(program.begin(), program.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7f;
  });
  return !program.empty() && program.find('=') == std::string_view::npos && !hasControl &&
         isUtf8(program);
}

// Whether `entryProgram` is `executable` itself: the same path, or another path to the same
// file, as the link on the search path that a package installs.
bool isSameProgram(const std::string& entryProgram, const std::string& executable) {
  if (entryProgram == executable) {
    return true;
  }
  struct stat entryStatus {};
  struct stat ownStatus {};
  return ::stat(entryProgram.c_str(), &entryStatus) == 0 &&
         ::stat(executable.c_str(), &ownStatus) == 0 && entryStatus.st_dev == ownStatus.st_dev &&
         entryStatus.st_ino == ownStatus.st_ino;
}

}  // namespace

AutostartEntryKeys parseAutostartEntry(std::string_view text) {
  AutostartEntryKeys keys;
  bool isInGroup = false;
  for (const IniLine& line : iniLines(text, IniBlanks::aroundEquals)) {
    if (line.kind == IniLineKind::group) {
      isInGroup = line.text == "[Desktop Entry]";
    }
    if (!isInGroup || line.kind != IniLineKind::entry) {
      continue;
    }
    if (line.key == "Exec") {
      keys.exec = std::string(line.value);
    } else if (line.key == "Hidden") {
      keys.hidden = std::string(line.value);
    } else if (line.key == "X-GNOME-Autostart-enabled") {
      keys.autostartEnabled = std::string(line.value);
    }
  }
  return keys;
}

namespace {

// Whether a new file could be made in `folder`, or in the nearest folder above it that exists.
bool isWritableFolder(std::string folder) {
  for (;;) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0) {
      return S_ISDIR(status.st_mode) && ::access(folder.c_str(), W_OK | X_OK) == 0;
    }
    if (errno != ENOENT) {
      return false;
    }
    const auto slash = folder.rfind('/');
    if (slash == std::string::npos || folder == "/") {
      return false;
    }
    folder = slash == 0 ? "/" : folder.substr(0, slash);
  }
}

// `sentence`, already in the user's language, then the system's reason.
foundation::Error errorFor(const std::string& sentence, int number) {
  return foundation::Error{std::string(kErrorDomain), number,
                           sentence + " " + std::strerror(number)};
}

}  // namespace

std::string execValue(const std::vector<std::string>& arguments) {
  std::string command;
  for (const auto& argument : arguments) {
    if (!command.empty()) {
      command += ' ';
    }
    command += quotedArgument(argument);
  }
  return escapedStringValue(command);
}

std::optional<std::vector<std::string>> parseExecValue(std::string_view value) {
  const auto command = unescapedStringValue(value);
  if (!command) {
    return std::nullopt;
  }
  std::vector<std::string> arguments;
  std::string current;
  bool isInArgument = false;
  bool isQuoted = false;
  for (std::size_t i = 0; i < command->size(); ++i) {
    const char c = (*command)[i];
    if (c == '%') {
      if (i + 1 == command->size() || (*command)[i + 1] != '%') {
        return std::nullopt;
      }
      ++i;
      current += '%';
      isInArgument = true;
    } else if (isQuoted) {
      if (c == '"') {
        isQuoted = false;
      } else if (c == '\\') {
        if (i + 1 == command->size() ||
            kEscapedInsideQuotes.find((*command)[i + 1]) == std::string_view::npos) {
          return std::nullopt;
        }
        current += (*command)[++i];
      } else {
        current += c;
      }
    } else if (c == ' ') {
      if (isInArgument) {
        arguments.push_back(std::move(current));
        current.clear();
        isInArgument = false;
      }
    } else if (c == '"') {
      isQuoted = true;
      isInArgument = true;
    } else if (kReservedCharacters.find(c) != std::string_view::npos) {
      return std::nullopt;
    } else {
      current += c;
      isInArgument = true;
    }
  }
  if (isQuoted) {
    return std::nullopt;
  }
  if (isInArgument) {
    arguments.push_back(std::move(current));
  }
  return arguments;
}

XdgAutostart::XdgAutostart(std::string autostartFolder,
                           const std::optional<std::string>& identifier, std::string executablePath,
                           std::string applicationName, std::string homeFolder)
    : folder(std::move(autostartFolder)),
      path(folder + "/" + (identifier && !identifier->empty() ? *identifier : "corvane") +
           ".desktop"),
      executable(std::move(executablePath)),
      name(std::move(applicationName)),
      home(std::move(homeFolder)) {}

std::string XdgAutostart::entryText() const {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         escapedStringValue(name) +
         "\n"
         "Exec=" +
         execValue({executable}) +
         "\n"
         // Session managers skip an entry whose program is gone, so one left behind after the
         // program is removed is passed over at every login instead of failing there.
         "TryExec=" +
         escapedStringValue(executable) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

servicemanagement::AppServiceStatus XdgAutostart::status() {
  using servicemanagement::AppServiceStatus;
  const files::FileContents contents = files::readRegularFile(path, kLargestReadFile);
  if (contents.error == ENOENT || contents.error == ENOTDIR) {
    return isWritableFolder(folder) ? AppServiceStatus::notRegistered : AppServiceStatus::notFound;
  }
  if (contents.error != 0) {
    return AppServiceStatus::requiresApproval;
  }
  const AutostartEntryKeys keys = parseAutostartEntry(contents.text);
  const auto arguments = keys.exec ? parseExecValue(*keys.exec) : std::nullopt;
  const bool isOwn =
      arguments && !arguments->empty() && isSameProgram(arguments->front(), executable);
  const bool isSwitchedOff = keys.hidden == "true" || keys.autostartEnabled == "false";
  return isOwn && !isSwitchedOff ? AppServiceStatus::enabled : AppServiceStatus::requiresApproval;
}

std::string XdgAutostart::entryTextKeeping(std::string_view existing) const {
  const std::string ours = entryText();
  std::vector<std::string_view> ourKeys;
  for (const IniLine& line : iniLines(ours, IniBlanks::aroundEquals)) {
    if (line.kind == IniLineKind::entry) {
      ourKeys.push_back(line.key);
    }
  }
  const auto isOurs = [&](std::string_view key) {
    return std::find(ourKeys.begin(), ourKeys.end(), key) != ourKeys.end();
  };
  std::string result;
  bool isInGroup = false;
  bool isOursWritten = false;
  for (const IniLine& line : iniLines(existing, IniBlanks::aroundEquals)) {
    if (line.kind == IniLineKind::group) {
      isInGroup = line.text == "[Desktop Entry]";
      // Our group, with our keys in their order, where the first group starts: it must come
      // first. Every other line stays as it was.
      if (!isOursWritten) {
        isOursWritten = true;
        result += ours;
        if (isInGroup) {
          continue;
        }
      }
    }
    const bool isEntryKey = isInGroup && line.kind == IniLineKind::entry;
    if (isEntryKey && isOurs(line.key)) {
      continue;
    }
    if (isEntryKey && line.key == "Hidden") {
      // The entry stays, switched on: "Hidden" there would mean it was removed.
      result += "Hidden=false";
      result += line.ending.empty() ? "\n" : std::string(line.ending);
      continue;
    }
    result += line.raw;
    if (line.ending.empty()) {
      result += '\n';
    }
  }
  // No group at all: what there is stays outside ours.
  return isOursWritten ? result : result + ours;
}

std::optional<foundation::Error> XdgAutostart::registerService() {
  if (!isNameableProgram(executable)) {
    return errorFor(foundation::localizedString("Corvane couldn\u2019t be set to open at login."),
                    EINVAL);
  }
  const WriteTarget target = writeTargetFor(path, home);
  int error = target.error;
  if (error == 0) {
    // Whatever else the entry holds (a desktop's own keys, translated names) stays; an entry
    // that can't be read as one is replaced whole.
    const files::FileContents existing = files::readRegularFile(target.path, kLargestReadFile);
    error = writeStoreText(
        target.path, existing.error == 0 ? entryTextKeeping(existing.text) : entryText(), 0644);
  }
  if (error != 0) {
    return errorFor(foundation::localizedString("Corvane couldn\u2019t be set to open at login."),
                    error);
  }
  return std::nullopt;
}

std::optional<foundation::Error> XdgAutostart::unregisterService() {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    const int error = errno;
    return errorFor(
        foundation::localizedString("Corvane couldn\u2019t be kept from opening at login."), error);
  }
  return std::nullopt;
}

}  // namespace corvane::xdg
