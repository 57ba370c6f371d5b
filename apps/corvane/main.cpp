// Corvane on this machine: the power supplies the kernel reports, in the desktop's panel.

#include <optional>
#include <string>

#include "apps/desktop/CommandLine.h"
#include "apps/desktop/DesktopPlatform.h"
#include "platform/linux/LinuxIOKit.h"
#include "platform/xdg/DesktopWords.h"

// Takes no operand: its empty operand makes parseCommandLine refuse every argument but the two
// options.
int main(int argc, char** argv) {
  using namespace corvane;
  constexpr apps::ProgramDescription kProgram{
      .name = "corvane",
      .summary =
          "Corvane shows in the desktop's panel how much power this computer draws\n"
          "and where it comes from.",
      .operand = {},
      .operandHelp = {},
  };
  std::optional<std::string> operand;
  if (const auto status = apps::answerCommandLine(argc, argv, kProgram, operand)) {
    return *status;
  }
  if (const auto status = apps::refuseWithoutDisplay(kProgram)) {
    return *status;
  }
  apps::DesktopPlatform desktop(argc, argv);
  // Declared after desktop, machine is destroyed first, but only after run has returned.
  const auto machine = linuxpower::makeLinuxIOKit();
  return desktop.run(machine->iokit(), xdg::desktopWords());
}
