#pragma once

// What the executables answer before any Qt object exists: --help, --version, arguments they
// don't take, and a session without a display, where Qt would abort.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::apps {

// One executable as its command line presents it.
struct ProgramDescription {
  // The name it is called by: "corvane".
  std::string_view name;
  // What it does, in one sentence.
  std::string_view summary;
  // The one argument it takes besides the options ("SCRIPT"), and what it is; empty for none.
  std::string_view operand;
  std::string_view operandHelp;
};

struct CommandLine {
  enum class Request : std::uint8_t { run, help, version, usage };
  Request request = Request::run;
  // The operand given, when the program takes one.
  std::optional<std::string> operand;
  // For usage: the argument refused.
  std::string refused;
};

// `arguments` without the program's own name. --help and --version are the only options;
// anything else that starts with "-", or an operand the program does not take (or a second one),
// asks for the usage line. Help comes before the version when both are asked.
[[nodiscard]] CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                                           const ProgramDescription& program);

// "corvane: unknown option '--bogus'" or "corvane: unexpected argument 'FILE'", then the usage
// line, each line ending in a line break.
[[nodiscard]] std::string refusalText(const CommandLine& commandLine,
                                      const ProgramDescription& program);

// "usage: corvane [--help] [--version]", without a line break.
[[nodiscard]] std::string usageLine(const ProgramDescription& program);
// The usage line, the summary and every option and operand, each line ending in a line break.
[[nodiscard]] std::string helpText(const ProgramDescription& program);

// Whether Qt has a display to show on: DISPLAY or WAYLAND_DISPLAY is set and not empty, or
// QT_QPA_PLATFORM names a platform (such as offscreen), which Qt then uses whatever the rest
// holds. `environment` gives a variable's value, null when it is not set.
[[nodiscard]] bool hasDisplay(const std::function<const char*(const char*)>& environment);

// Where a display server listens: a local socket's path (a leading NUL for a name in the abstract
// namespace), or a host and TCP port.
struct DisplaySocket {
  std::string path;
  std::string host;
  int port = 0;
  friend bool operator==(const DisplaySocket&, const DisplaySocket&) = default;
};

// The sockets where the display Qt would show on listens: WAYLAND_DISPLAY's in XDG_RUNTIME_DIR
// (or its own absolute path), and DISPLAY's, X's local socket (":0", ":0.1", "unix:0") in both its
// forms, or "host:N" on TCP port 6000 + N. QT_QPA_PLATFORM naming "xcb" or "wayland" limits them to
// that one. Empty where nothing can be told.
[[nodiscard]] std::vector<DisplaySocket> displaySockets(
    const std::function<const char*(const char*)>& environment);

// Whether a display answers: QT_QPA_PLATFORM names another platform (offscreen, say), which Qt
// then uses, or `connects` reaches one of the display sockets. A display that does not answer
// would make Qt abort.
[[nodiscard]] bool doesDisplayAnswer(const std::function<const char*(const char*)>& environment,
                                     const std::function<bool(const DisplaySocket&)>& connects);

// Connects to `socket` and closes the connection again, waiting at most two seconds.
[[nodiscard]] bool connectsTo(const DisplaySocket& socket);

// Answers the command line in `arguments` (the program's name first) on the standard streams:
// the help and the version (read from the bundle the running executable sits in) on standard
// output with status 0, the usage line on standard error with status 2. Empty when the program
// is to run, with the operand, if any, in `operand`.
[[nodiscard]] std::optional<int> answerCommandLine(int argc, char** argv,
                                                   const ProgramDescription& program,
                                                   std::optional<std::string>& operand);

// Without a display, or with one that does not answer, one line saying so on standard error and
// status 1; else empty.
[[nodiscard]] std::optional<int> refuseWithoutDisplay(const ProgramDescription& program);

}  // namespace corvane::apps
