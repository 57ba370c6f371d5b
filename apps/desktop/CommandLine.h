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
};

// `arguments` without the program's own name. --help and --version are the only options;
// anything else that starts with "-", or an operand the program does not take (or a second one),
// asks for the usage line. Help comes before the version when both are asked.
[[nodiscard]] CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                                           const ProgramDescription& program);

// "usage: corvane [--help] [--version]", without a line break.
[[nodiscard]] std::string usageLine(const ProgramDescription& program);
// The usage line, the summary and every option and operand, each line ending in a line break.
[[nodiscard]] std::string helpText(const ProgramDescription& program);

// Whether Qt has a display to show on: DISPLAY or WAYLAND_DISPLAY is set and not empty, or
// QT_QPA_PLATFORM names a platform (such as offscreen), which Qt then uses whatever the rest
// holds. `environment` gives a variable's value, null when it is not set.
[[nodiscard]] bool hasDisplay(const std::function<const char*(const char*)>& environment);

// Answers the command line in `arguments` (the program's name first) on the standard streams:
// the help and the version (read from the bundle the running executable sits in) on standard
// output with status 0, the usage line on standard error with status 2. Empty when the program
// is to run, with the operand, if any, in `operand`.
[[nodiscard]] std::optional<int> answerCommandLine(int argc, char** argv,
                                                   const ProgramDescription& program,
                                                   std::optional<std::string>& operand);

// Without a display, one line saying so on standard error and status 1; else empty.
[[nodiscard]] std::optional<int> refuseWithoutDisplay(const ProgramDescription& program);

}  // namespace corvane::apps
