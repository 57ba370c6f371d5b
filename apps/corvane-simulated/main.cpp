// Corvane on an emulated MacBook: `corvane-simulated [SCRIPT]` plays SCRIPT (or a recording of
// the battery's registry entry), or without it a built-in minute of every state, over and over.

#include <cstdio>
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

// The one operand is optional: without it the built-in script plays.
constexpr corvane::apps::ProgramDescription kProgram{
    .name = "corvane-simulated",
    .summary =
        "Corvane on an emulated MacBook, which plays SCRIPT, or without one a built-in\n"
        "minute of every power state, over and over.",
    .operand = "SCRIPT",
    .operandHelp = "steps of the machine's readings, or an ioreg recording of its battery",
};

// Status 2 for input that cannot be used, the same status answerCommandLine gives for a bad
// command line.
int refuse(const std::string& message) {
  std::fprintf(stderr, "corvane-simulated: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane;
  std::optional<std::string> scriptPath;
  if (const auto status = apps::answerCommandLine(argc, argv, kProgram, scriptPath)) {
    return *status;
  }

  // The built-in script goes through the same parsing as a file, so it is checked the same way.
  std::string text(apps::builtInScript());
  std::string source = "built-in script";
  if (scriptPath) {
    auto contents = apps::readSimulationFile(*scriptPath);
    // Both alternatives are strings, so the index, not the type, tells the error (index 1) from
    // the text.
    if (contents.index() == 1) {
      return refuse(*scriptPath + ": " + std::get<1>(contents));
    }
    text = std::move(std::get<0>(contents));
    source = *scriptPath;
  }
  auto simulation = apps::readSimulation(text);
  if (const auto* error = std::get_if<sim::ScriptError>(&simulation)) {
    // For example "built-in script:1: the script has no step".
    return refuse(source + ":" + std::to_string(error->line) + ": " + error->reason);
  }

  // The display is checked only after the input is read, so a bad script is reported even in a
  // session without one.
  if (const auto status = apps::refuseWithoutDisplay(kProgram)) {
    return *status;
  }
  apps::DesktopPlatform desktop(argc, argv);
  if (auto* recording = std::get_if<apps::Recording>(&simulation)) {
    // A recording is served as given on a machine with a battery and no SMC; no player is made, so
    // it never changes.
    sim::EmulatedMacBook macBook(sim::MacBookHardware{.hasBattery = true, .hasSmc = false});
    macBook.battery().replaceAll(std::move(recording->properties));
    return desktop.run(macBook.iokit(), sim::EmulatedMacBook::words());
  }
  sim::EmulatedMacBook macBook;
  // Declared after macBook and desktop, the player is destroyed before them, keeping the rule that
  // the machine and run loop outlive it.
  const auto player = std::make_shared<apps::ScriptPlayer>(
      std::move(std::get<std::vector<sim::ScriptStep>>(simulation)), macBook, desktop.runLoop());
  player->start();
  return desktop.run(macBook.iokit(), sim::EmulatedMacBook::words());
}
