/*
 * Answers the command line and checks for a reachable display before any Qt object is made.
 * parseCommandLine sorts the arguments into one request, and answerCommandLine prints the help,
 * the version or the refusal and returns its status, or hands back the operand when the program is
 * to run. refuseWithoutDisplay first checks that a display variable is set (hasDisplay). It then
 * lists the sockets the display listens on (displaySockets) and tries them through connectsTo,
 * which bounds each connect by a two-second poll. The environment and the connector are passed in
 * as functions, so callers can substitute their own.
 */
#include "apps/desktop/CommandLine.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/xdg/LinuxBundle.h"

namespace corvane::apps {

namespace {

constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kVersionOption = "--version";

// The running file as the kernel records it, so that a program started through a link or the
// search path still finds its own bundle.
std::string executablePath(const char* invokedAs) {
  // The error_code overload reports failure instead of throwing.
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    return path.string();
  }
  // Without /proc the name it was started by is used, or an empty path when there is none.
  return invokedAs != nullptr ? invokedAs : "";
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             const ProgramDescription& program) {
  CommandLine result;
  bool isHelp = false;
  bool isVersion = false;
  // A refused argument ends parsing at once, so it wins over help: "corvane --help --bogus" gives
  // the usage refusal.
  for (const std::string& argument : arguments) {
    if (argument == kHelpOption) {
      isHelp = true;
    } else if (argument == kVersionOption) {
      isVersion = true;
    } else if (argument.starts_with('-') || program.operand.empty() || result.operand) {
      return CommandLine{
          .request = CommandLine::Request::usage, .operand = std::nullopt, .refused = argument};
    } else {
      result.operand = argument;
    }
  }
  // Both options given: help wins over the version.
  if (isHelp) {
    result.request = CommandLine::Request::help;
  } else if (isVersion) {
    result.request = CommandLine::Request::version;
  }
  return result;
}

std::string refusalText(const CommandLine& commandLine, const ProgramDescription& program) {
  // The argument is the user's own text, shown as given but for control characters, which could
  // move the terminal's cursor or change its state.
  std::string shown;
  for (const char character : commandLine.refused) {
    const auto byte = static_cast<unsigned char>(character);
    // Bytes below 0x20 and DEL become '?'; bytes from 0x80 up are kept, so UTF-8 text shows as
    // typed.
    shown += byte < 0x20 || byte == 0x7f ? '?' : character;
  }
  const std::string what =
      commandLine.refused.starts_with('-') ? "unknown option" : "unexpected argument";
  return std::string(program.name) + ": " + what + " '" + shown + "'\n" + usageLine(program) + "\n";
}

std::string usageLine(const ProgramDescription& program) {
  std::string line = "usage: " + std::string(program.name) + " [--help] [--version]";
  if (!program.operand.empty()) {
    line += " [" + std::string(program.operand) + "]";
  }
  return line;
}

std::string helpText(const ProgramDescription& program) {
  std::string text = usageLine(program) + "\n" + std::string(program.summary) + "\n\n";
  const auto entry = [&text](std::string_view name, std::string_view what) {
    // Names are padded to 11 characters, and a longer one gets a single space: "--help" (6) gets 5
    // spaces, so with the two-space indent each description starts 13 characters in.
    constexpr std::size_t kColumn = 11;
    text += "  " + std::string(name);
    text += std::string(name.size() < kColumn ? kColumn - name.size() : 1, ' ');
    text += std::string(what) + "\n";
  };
  if (!program.operand.empty()) {
    entry(program.operand, program.operandHelp);
  }
  entry(kHelpOption, "show this help and exit");
  entry(kVersionOption, "show the version and exit");
  return text;
}

bool hasDisplay(const std::function<const char*(const char*)>& environment) {
  // A variable that is set but empty does not count.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = environment(name);
    if (value != nullptr && *value != '\0') {
      return true;
    }
  }
  return false;
}

std::optional<int> answerCommandLine(int argc, char** argv, const ProgramDescription& program,
                                     std::optional<std::string>& operand) {
  // argv[0] is skipped when present; an argc of 0 gives no arguments.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine commandLine = parseCommandLine(arguments, program);
  switch (commandLine.request) {
    case CommandLine::Request::help:
      std::fputs(helpText(program).c_str(), stdout);
      return EXIT_SUCCESS;
    case CommandLine::Request::version: {
      const xdg::LinuxBundle bundle =
          xdg::LinuxBundle::forExecutable(executablePath(argc > 0 ? argv[0] : nullptr));
      std::printf("%s %s\n", std::string(program.name).c_str(),
                  bundle.bundleDescription().version.c_str());
      return EXIT_SUCCESS;
    }
    case CommandLine::Request::usage:
      std::fputs(refusalText(commandLine, program).c_str(), stderr);
      return 2;
    case CommandLine::Request::run:
      break;
  }
  // The operand is written only when the program is to run.
  operand = commandLine.operand;
  return std::nullopt;
}

std::vector<DisplaySocket> displaySockets(
    const std::function<const char*(const char*)>& environment) {
  const auto variable = [&](const char* name) {
    const char* value = environment(name);
    return std::string(value != nullptr ? value : "");
  };
  const std::string platform = variable("QT_QPA_PLATFORM");
  // An empty QT_QPA_PLATFORM allows both; the prefix test also accepts variants such as
  // "wayland-egl".
  const bool isWaylandAsked = platform.empty() || platform.starts_with("wayland");
  const bool isX11Asked = platform.empty() || platform.starts_with("xcb");
  std::vector<DisplaySocket> sockets;
  if (const std::string wayland = variable("WAYLAND_DISPLAY"); isWaylandAsked && !wayland.empty()) {
    // An absolute WAYLAND_DISPLAY is used as the path itself; a relative one without
    // XDG_RUNTIME_DIR gives no socket.
    if (wayland.starts_with('/')) {
      sockets.push_back({wayland, "", 0});
    } else if (const std::string runtime = variable("XDG_RUNTIME_DIR"); !runtime.empty()) {
      sockets.push_back({runtime + "/" + wayland, "", 0});
    }
  }
  const std::string display = variable("DISPLAY");
  // The last colon separates host from number, so ":0" gives an empty host and "0".
  const std::size_t colon = display.rfind(':');
  if (!isX11Asked || colon == std::string::npos) {
    return sockets;
  }
  const std::string host = display.substr(0, colon);
  // The screen part is dropped: ":0.1" gives "0". With no dot, find gives npos and the unsigned
  // length wraps to a huge value, so substr takes the rest.
  const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
  int value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // An empty number or one with trailing text, such as ":0x", gives no X socket.
  if (error != std::errc() || end != number.data() + number.size() || number.empty()) {
    return sockets;
  }
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + number;
    // The abstract-namespace name, marked by a leading NUL, comes first, then the same path in the
    // filesystem.
    sockets.push_back({std::string(1, '\0') + path, "", 0});
    sockets.push_back({path, "", 0});
  } else if (value < 60000) {
    constexpr int kFirstX11Port = 6000;
    sockets.push_back({"", host, kFirstX11Port + value});
  }
  return sockets;
}

bool doesDisplayAnswer(const std::function<const char*(const char*)>& environment,
                       const std::function<bool(const DisplaySocket&)>& connects) {
  const char* platform = environment("QT_QPA_PLATFORM");
  const std::string_view named = platform != nullptr ? platform : "";
  // Another named platform, such as offscreen, answers without any connection attempt.
  if (!named.empty() && !named.starts_with("xcb") && !named.starts_with("wayland")) {
    return true;
  }
  const std::vector<DisplaySocket> sockets = displaySockets(environment);
  // Stops at the first socket that connects; with no sockets the answer is false.
  return std::any_of(sockets.begin(), sockets.end(), connects);
}

namespace {

// Waits for a non-blocking connect to finish; true when it succeeded.
bool awaitConnection(int descriptor, int result) {
  // A connect that succeeded at once needs no wait.
  if (result == 0) {
    return true;
  }
  if (errno != EINPROGRESS) {
    return false;
  }
  constexpr int kWaitMilliseconds = 2000;
  pollfd entry{descriptor, POLLOUT, 0};
  // A timeout (0) or a poll error (-1) both count as failure.
  if (::poll(&entry, 1, kWaitMilliseconds) != 1) {
    return false;
  }
  int failure = 0;
  socklen_t size = sizeof failure;
  // SO_ERROR carries the outcome of the connect that was in progress.
  return ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure == 0;
}

}  // namespace

bool connectsTo(const DisplaySocket& socket) {
  if (!socket.path.empty()) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating NUL, which the zeroed address supplies.
    if (socket.path.size() >= sizeof address.sun_path) {
      return false;
    }
    std::memcpy(address.sun_path, socket.path.data(), socket.path.size());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) {
      return false;
    }
    // An abstract name is measured exactly, without a terminator; a filesystem path counts its
    // terminating NUL.
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket.path.size() +
                               (socket.path.front() == '\0' ? 0 : 1));
    const bool isConnected = awaitConnection(
        descriptor, ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), length));
    ::close(descriptor);
    return isConnected;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The port is passed to getaddrinfo as a decimal service string.
  if (::getaddrinfo(socket.host.c_str(), std::to_string(socket.port).c_str(), &hints, &found) !=
      0) {
    return false;
  }
  bool isConnected = false;
  // Each resolved address is tried in turn until one connects.
  for (const addrinfo* entry = found; entry != nullptr && !isConnected; entry = entry->ai_next) {
    const int descriptor =
        ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) {
      continue;
    }
    isConnected =
        awaitConnection(descriptor, ::connect(descriptor, entry->ai_addr, entry->ai_addrlen));
    ::close(descriptor);
  }
  ::freeaddrinfo(found);
  return isConnected;
}

std::optional<int> refuseWithoutDisplay(const ProgramDescription& program) {
  const auto environment = [](const char* name) { return std::getenv(name); };
  if (!hasDisplay(environment)) {
    std::fprintf(stderr, "%s: no display to show on: neither DISPLAY nor WAYLAND_DISPLAY is set\n",
                 std::string(program.name).c_str());
    return EXIT_FAILURE;
  }
  if (doesDisplayAnswer(environment, connectsTo)) {
    return std::nullopt;
  }
  // Qt would abort on a display that does not answer.
  std::string names;
  // Names the variables that are set, such as "WAYLAND_DISPLAY and DISPLAY".
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    if (const char* value = environment(name); value != nullptr && *value != '\0') {
      names += (names.empty() ? "" : " and ") + std::string(name);
    }
  }
  // Status 1, unlike the 2 for a bad command line.
  std::fprintf(stderr, "%s: no display to show on: the display in %s does not answer\n",
               std::string(program.name).c_str(), names.c_str());
  return EXIT_FAILURE;
}

}  // namespace corvane::apps
