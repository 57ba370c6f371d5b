/*
 * Builds power-supply test data in three ways: parsing a mail-quoted recording of sysfs dumps
 * (uevent blocks, cat output, grep errors) into a sequence of machine states, taking one row of a
 * column trace, and writing a state out as a sysfs-like tree under a temporary directory. The
 * parser walks the recording one line at a time, and the state it carries between lines decides
 * which supply and attribute each line belongs to. RecordingSysfsReader sits between the code
 * under test and the real file system, logging every path it is asked for and failing those in
 * refused.
 */
#include "tests/support/SysfsTrees.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvane::linuxpower::testing {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPropertyPrefix = "POWER_SUPPLY_";
constexpr std::string_view kClassMarker = "/power_supply/";

// substr clamps to the text's length, so a prefix longer than the text simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string lowercase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), [](unsigned char character) {
    return static_cast<char>(std::tolower(character));
  });
  return result;
}

// Splits on \n and drops one trailing \r from each line; a final newline adds no empty line, but
// blank lines inside are kept, so "a\r\n\nb\n" gives a, an empty line, and b.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

// Parses the recording line by line into machine states.
class RecordingParser {
 public:
  // Starts with one empty state so that lines before any separator have a state to land in; a
  // trailing empty state is dropped, but a recording with no content still returns one empty
  // state.
  std::vector<MachineState> parse(std::string_view text) {
    states.emplace_back();
    for (std::string_view line : splitLines(text)) {
      take(unquoted(line));
    }
    if (states.size() > 1 && isEmpty(states.back())) {
      states.pop_back();
    }
    return states;
  }

 private:
  // Strips one level of mail quoting: "> x" becomes x, and a bare ">" becomes an empty line, which
  // ends the current block.
  static std::string_view unquoted(std::string_view line) {
    if (startsWith(line, "> ")) {
      return line.substr(2);
    }
    if (line == ">") {
      return {};
    }
    return line;
  }

  static bool isEmpty(const MachineState& state) {
    return state.supplies.empty() && state.directories.empty();
  }

  MachineState& state() { return states.back(); }

  // Reuses the current state while nothing has been put into it, so consecutive separators make no
  // empty states; the record of supplies seen always resets.
  void newState() {
    if (!isEmpty(state())) {
      states.emplace_back();
    }
    ueventsInState.clear();
  }

  void endBlock() {
    blockSupply.clear();
    isUdevEvent = false;
    blockHasProperties = false;
  }

  // A uevent (or udev event) names its supply: the same supply's uevent a second time is a
  // later moment of the machine.
  void nameBlock(const std::string& supply) {
    // Outside udev events, a named block that already holds properties is closed before the new
    // name is applied.
    if (!isUdevEvent && !blockSupply.empty() && blockHasProperties) {
      endBlock();
    }
    // The same name given twice within one block, such as by DEVPATH and then NAME, changes
    // nothing.
    if (blockSupply == supply) {
      return;
    }
    // A supply named a second time since the last new state marks a later moment: BAT0, AC, BAT0
    // gives two states.
    if (ueventsInState.contains(supply)) {
      const bool wasUdevEvent = isUdevEvent;
      newState();
      isUdevEvent = wasUdevEvent;
    }
    ueventsInState.insert(supply);
    blockSupply = supply;
    // Properties read before any name belong to this supply and overwrite values it already has.
    for (auto& [key, value] : unnamedProperties) {
      state().supplies[supply][key] = value;
    }
    unnamedProperties.clear();
  }

  void take(std::string_view line) {
    // A continuation lives for one line only: it is taken and cleared first, so only the line
    // right after a value can extend it.
    const bool continues = continuation.has_value();
    auto continued = continuation;
    continuation.reset();

    // A separator line ends the block and starts a new state, dropping any pending file dump.
    if (startsWith(line, "# ----")) {
      newState();
      endBlock();
      pendingPath.reset();
      fileUevent.reset();
      return;
    }
    // A UDEV header opens a block whose name may come after its properties.
    if (startsWith(line, "UDEV ")) {
      endBlock();
      isUdevEvent = true;
      fileUevent.reset();
      return;
    }
    // A blank line ends the block and any pending dump but keeps the current state.
    if (line.empty()) {
      endBlock();
      pendingPath.reset();
      fileUevent.reset();
      return;
    }
    if (pendingPath) {
      // The line after a bare path (a `cat` dump) is that file's content.
      const auto [supply, attribute] = *pendingPath;
      pendingPath.reset();
      // cat's error for a directory records that the attribute is a directory.
      if (startsWith(line, "cat:") && endsWith(line, "Is a directory")) {
        state().directories[supply].insert(attribute);
        return;
      }
      // A dumped uevent file is not stored as an attribute: this line falls through, and the
      // POWER_SUPPLY_ lines that follow are read as that supply's file content.
      if (attribute == "uevent") {
        fileUevent = supply;
      } else {
        state().supplies[supply][attribute] = std::string(line);
        return;
      }
    }
    // grep printed its error prefix alone, so the path on the next line names a directory;
    // takePath consumes this flag.
    if (line == "grep:") {
      isGrepError = true;
      return;
    }
    if (line == "Is a directory") {
      return;
    }
    // A line naming a power_supply path, other than DEVPATH, is a file reference from grep or cat.
    if (const std::size_t marker = line.find(kClassMarker);
        marker != std::string_view::npos && !startsWith(line, "DEVPATH=")) {
      takePath(line, marker);
      return;
    }
    // Any other line ends a pending grep error.
    isGrepError = false;
    if (startsWith(line, "DEVPATH=")) {
      // Takes the text after the last /power_supply/, so DEVPATH=/devices/x/power_supply/BAT0
      // names BAT0.
      const std::size_t marker = line.rfind(kClassMarker);
      if (marker != std::string_view::npos) {
        nameBlock(std::string(line.substr(marker + kClassMarker.size())));
      }
      return;
    }
    if (startsWith(line, kPropertyPrefix)) {
      takeProperty(line.substr(kPropertyPrefix.size()));
      return;
    }
    // The wrapped part is appended with a space; continuations of a uevent line are dropped.
    if (continues && continued) {
      // A value the mail client wrapped onto the next line.
      auto& [supply, attribute] = *continued;
      if (attribute != "uevent") {
        state().supplies[supply][attribute] += " " + std::string(line);
      }
      return;
    }
  }

  // For ".../power_supply/BAT0/status:Charging" the supply is BAT0, the attribute status and the
  // value Charging; without a colon the content is expected on the next line.
  void takePath(std::string_view line, std::size_t marker) {
    const bool isDirectory = startsWith(line, "grep:") || isGrepError;
    isGrepError = false;
    std::string_view rest = line.substr(marker + kClassMarker.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
      return;
    }
    const std::string supply(rest.substr(0, slash));
    rest = rest.substr(slash + 1);
    const std::size_t colon = rest.find(':');
    const std::string attribute(rest.substr(0, colon));
    // Glob lines carry no attribute, and neither do paths that end with the supply directory.
    if (attribute.empty() || attribute == "*") {
      return;
    }
    if (isDirectory) {
      state().directories[supply].insert(attribute);
      return;
    }
    if (colon == std::string_view::npos) {
      pendingPath = {supply, attribute};
      return;
    }
    const std::string_view value = rest.substr(colon + 1);
    // The value on a uevent line is not stored, and take() discards uevent continuations.
    if (attribute == "uevent") {
      continuation = {supply, attribute};
      return;
    }
    if (value.empty()) {
      // "grep: <path>:" split over lines: the rest of the message follows.
      state().directories[supply].insert(attribute);
      return;
    }
    // The stored value may be extended by the next line if it was wrapped.
    state().supplies[supply][attribute] = std::string(value);
    continuation = {supply, attribute};
  }

  // The POWER_SUPPLY_ prefix is already gone; the key is lowercased, so VOLTAGE_NOW=12 sets
  // voltage_now to "12".
  void takeProperty(std::string_view property) {
    const std::size_t equals = property.find('=');
    if (equals == std::string_view::npos) {
      // Cut short in the recording.
      return;
    }
    const std::string key = lowercase(property.substr(0, equals));
    const std::string value(property.substr(equals + 1));
    if (fileUevent) {
      // Inside a dumped uevent file: the attribute files themselves come first.
      if (key != "name") {
        // try_emplace keeps a value the attribute file itself already gave, so the uevent's copy
        // never overrides it.
        state().supplies[*fileUevent].try_emplace(key, value);
      }
      return;
    }
    if (key == "name") {
      nameBlock(value);
      return;
    }
    blockHasProperties = true;
    // With no supply named yet, properties wait until nameBlock assigns them.
    if (blockSupply.empty()) {
      unnamedProperties[key] = value;
      return;
    }
    state().supplies[blockSupply][key] = value;
  }

  std::vector<MachineState> states;
  std::set<std::string> ueventsInState;
  std::string blockSupply;
  bool isUdevEvent = false;
  bool blockHasProperties = false;
  bool isGrepError = false;
  Attributes unnamedProperties;
  std::optional<std::pair<std::string, std::string>> pendingPath;
  std::optional<std::pair<std::string, std::string>> continuation;
  std::optional<std::string> fileUevent;
};

}  // namespace

std::vector<MachineState> statesFromRecording(std::string_view text) {
  return RecordingParser().parse(text);
}

// Header columns are split on whitespace and cut at '(', so "status(x)" becomes status. Row 0 is
// the first line after the header, and the first column is skipped. A row with fewer values gives
// empty strings, and lines.at throws when the header or the row is missing.
MachineState stateFromTraceRow(std::string_view text, std::size_t row, const std::string& supply) {
  const auto lines = splitLines(text);
  std::vector<std::string> columns;
  std::istringstream header{std::string(lines.at(0))};
  for (std::string column; header >> column;) {
    columns.push_back(column.substr(0, column.find('(')));
  }
  std::istringstream values{std::string(lines.at(row + 1))};
  MachineState state;
  for (std::size_t index = 0; index < columns.size(); ++index) {
    std::string value;
    values >> value;
    if (index > 0) {
      state.supplies[supply][columns[index]] = value;
    }
  }
  return state;
}

TemporaryTree::TemporaryTree() {
  // mkdtemp replaces the XXXXXX in place with a unique name and creates the directory.
  std::string pattern = (fs::temp_directory_path() / "corvane-linux-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  root = pattern;
}

// The error_code overload keeps the destructor from throwing.
TemporaryTree::~TemporaryTree() {
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

// Parent directories are created first, and trunc replaces any earlier content.
void TemporaryTree::writeFile(const std::string& relative, std::string_view content) const {
  const fs::path path = fs::path(root) / relative;
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
}

void TemporaryTree::makeDirectory(const std::string& relative) const {
  fs::create_directories(fs::path(root) / relative);
}

void TemporaryTree::makeSymlink(const std::string& relative, const std::string& target) const {
  const fs::path path = fs::path(root) / relative;
  fs::create_directories(path.parent_path());
  // Creating the link throws when something already exists at the path.
  fs::create_directory_symlink(target, path);
}

void TemporaryTree::remove(const std::string& relative) const {
  fs::remove_all(fs::path(root) / relative);
}

// Every name in either map becomes a supply directory. Each value is written with a trailing
// newline. The returned path is the class directory.
std::string writeState(const TemporaryTree& tree, const MachineState& state, Layout layout) {
  tree.makeDirectory("class/power_supply");
  std::set<std::string> names;
  for (const auto& [name, attributes] : state.supplies) {
    names.insert(name);
  }
  for (const auto& [name, directories] : state.directories) {
    names.insert(name);
  }
  for (const std::string& name : names) {
    std::string base = "class/power_supply/" + name;
    // The class entry becomes a relative link resolved from class/power_supply, so
    // class/power_supply/BAT0 points to ../../devices/platform/BAT0/power_supply/BAT0.
    if (layout == Layout::linksIntoDevices) {
      base = "devices/platform/" + name + "/power_supply/" + name;
      tree.makeDirectory(base);
      tree.makeSymlink("class/power_supply/" + name,
                       "../../devices/platform/" + name + "/power_supply/" + name);
    }
    tree.makeDirectory(base);
    if (const auto found = state.supplies.find(name); found != state.supplies.end()) {
      for (const auto& [attribute, value] : found->second) {
        tree.writeFile(base + "/" + attribute, value + "\n");
      }
    }
    if (const auto found = state.directories.find(name); found != state.directories.end()) {
      for (const std::string& directory : found->second) {
        tree.makeDirectory(base + "/" + directory);
      }
    }
  }
  return tree.path() + "/class/power_supply";
}

namespace {

// A kept attribute read through the real file system. A descriptor of a regular file that was
// removed or replaced still reads the old contents, where sysfs fails every read of a removed
// device's attributes so that the file opens its path anew: a file that is gone or another one
// is opened again here.
class RecordingFile final : public SysfsFile {
 public:
  RecordingFile(RecordingSysfsReader& reader, std::string filePath)
      : owner(reader), path(std::move(filePath)) {}

  // Each read is logged, a refused one included, before anything else happens.
  std::optional<std::string_view> read() override {
    owner.opened.push_back(path);
    if (owner.refused.contains(path)) {
      return std::nullopt;
    }
    struct stat status {};
    // Dropping the open file makes the next read after the path reappears open it anew.
    if (::stat(path.c_str(), &status) != 0) {
      file.reset();
      return std::nullopt;
    }
    // A different inode or device means the file at the path was replaced, so it is reopened and
    // its identity remembered.
    if (!file || status.st_ino != inode || status.st_dev != device) {
      file = FileSysfsReader().openAttribute(path);
      inode = status.st_ino;
      device = status.st_dev;
    }
    return file->read();
  }

 private:
  RecordingSysfsReader& owner;
  std::string path;
  std::unique_ptr<SysfsFile> file;
  ino_t inode = 0;
  dev_t device = 0;
};

}  // namespace

// keptFiles counts the files opened for keeping; no file is touched until the first read.
std::unique_ptr<SysfsFile> RecordingSysfsReader::openAttribute(const std::string& path) {
  ++keptFiles;
  return std::make_unique<RecordingFile>(*this, path);
}

std::optional<std::string> RecordingSysfsReader::readAttribute(const std::string& path) {
  opened.push_back(path);
  if (refused.contains(path)) {
    return std::nullopt;
  }
  return files.readAttribute(path);
}

std::optional<std::vector<std::string>> RecordingSysfsReader::listDirectory(
    const std::string& path) {
  opened.push_back(path);
  if (refused.contains(path)) {
    return std::nullopt;
  }
  return files.listDirectory(path);
}

// Strips the prefix from paths that start with it and keeps the others whole, in order; prefix
// /tmp/x turns /tmp/x/a into /a.
std::vector<std::string> RecordingSysfsReader::openedUnder(const std::string& prefix) const {
  std::vector<std::string> paths;
  for (const std::string& path : opened) {
    paths.push_back(startsWith(path, prefix) ? path.substr(prefix.size()) : path);
  }
  return paths;
}

}  // namespace corvane::linuxpower::testing
