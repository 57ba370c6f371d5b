// Corvane on an emulated MacBook: `corvane-simulated [SCRIPT]` plays SCRIPT (or a recording of
// the battery's registry entry), or without it a built-in minute of every state, over and over.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "apps/corvane-simulated/Simulation.h"
#include "apps/desktop/CommandLine.h"
#include "apps/desktop/DesktopPlatform.h"
#include "platform/sim/EmulatedMacBook.h"

namespace {

constexpr corvane::apps::ProgramDescription kProgram{
    .name = "corvane-simulated",
    .summary =
        "Corvane on an emulated MacBook, which plays SCRIPT, or without one a built-in\n"
        "minute of every power state, over and over.",
    .operand = "SCRIPT",
    .operandHelp = "steps of the machine's readings, or an ioreg recording of its battery",
};

int refuse(const std::string& message) {
  std::fprintf(stderr, "corvane-simulated: %s\n", message.c_str());
  return 2;
}

// The whole file, or the system's reason why it can't be read.
std::variant<std::string, std::string> readFile(const std::string& path) {
  using Result = std::variant<std::string, std::string>;
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    return Result(std::in_place_index<1>, std::strerror(errno));
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      const int error = errno;
      ::close(descriptor);
      return Result(std::in_place_index<1>, std::strerror(error));
    }
    if (count == 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(descriptor);
  return Result(std::in_place_index<0>, std::move(text));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane;
  std::optional<std::string> scriptPath;
  if (const auto status = apps::answerCommandLine(argc, argv, kProgram, scriptPath)) {
    return *status;
  }

  std::string text(apps::builtInScript());
  std::string source = "built-in script";
  if (scriptPath) {
    auto contents = readFile(*scriptPath);
    if (contents.index() == 1) {
      return refuse(*scriptPath + ": " + std::get<1>(contents));
    }
    text = std::move(std::get<0>(contents));
    source = *scriptPath;
  }
  auto simulation = apps::readSimulation(text);
  if (const auto* error = std::get_if<sim::ScriptError>(&simulation)) {
    return refuse(source + ":" + std::to_string(error->line) + ": " + error->reason);
  }

  if (const auto status = apps::refuseWithoutDisplay(kProgram)) {
    return *status;
  }
  apps::DesktopPlatform desktop(argc, argv);
  if (auto* recording = std::get_if<apps::Recording>(&simulation)) {
    sim::EmulatedMacBook macBook(sim::MacBookHardware{.hasBattery = true, .hasSmc = false});
    macBook.battery().replaceAll(std::move(recording->properties));
    return desktop.run(macBook.iokit(), sim::EmulatedMacBook::words());
  }
  sim::EmulatedMacBook macBook;
  const auto player = std::make_shared<apps::ScriptPlayer>(
      std::move(std::get<std::vector<sim::ScriptStep>>(simulation)), macBook, desktop.runLoop());
  player->start();
  return desktop.run(macBook.iokit(), sim::EmulatedMacBook::words());
}
