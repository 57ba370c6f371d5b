#include "apps/desktop/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/xdg/LinuxBundle.h"

namespace corvane::apps {

namespace {

constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kVersionOption = "--version";

// The running file as the kernel records it, so that a program started through a link or the
// search path still finds its own bundle.
std::string executablePath(const char* invokedAs) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    return path.string();
  }
  return invokedAs != nullptr ? invokedAs : "";
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             const ProgramDescription& program) {
  CommandLine result;
  bool isHelp = false;
  bool isVersion = false;
  for (const std::string& argument : arguments) {
    if (argument == kHelpOption) {
      isHelp = true;
    } else if (argument == kVersionOption) {
      isVersion = true;
    } else if (argument.starts_with('-') || program.operand.empty() || result.operand) {
      return CommandLine{CommandLine::Request::usage, std::nullopt};
    } else {
      result.operand = argument;
    }
  }
  if (isHelp) {
    result.request = CommandLine::Request::help;
  } else if (isVersion) {
    result.request = CommandLine::Request::version;
  }
  return result;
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
      std::fprintf(stderr, "%s\n", usageLine(program).c_str());
      return 2;
    case CommandLine::Request::run:
      break;
  }
  operand = commandLine.operand;
  return std::nullopt;
}

std::optional<int> refuseWithoutDisplay(const ProgramDescription& program) {
  if (hasDisplay([](const char* name) { return std::getenv(name); })) {
    return std::nullopt;
  }
  std::fprintf(stderr, "%s: no display to show on: neither DISPLAY nor WAYLAND_DISPLAY is set\n",
               std::string(program.name).c_str());
  return EXIT_FAILURE;
}

}  // namespace corvane::apps
