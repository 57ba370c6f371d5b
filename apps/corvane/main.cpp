// Corvane on this machine: the power supplies the kernel reports, in the desktop's panel.

#include "apps/shell/DesktopShell.h"
#include "platform/linux/LinuxIOKit.h"
#include "platform/xdg/DesktopWords.h"

int main(int argc, char** argv) {
  corvane::apps::DesktopShell shell(argc, argv);
  const auto machine = corvane::linuxpower::makeLinuxIOKit();
  return shell.run(machine->iokit(), corvane::xdg::desktopWords());
}
