#pragma once

// A recorded or made-up machine for corvane-meter's tests: its sysfs tree, the Linux stand-in
// reading it on the test's virtual time, and the panel's meter over it.

#include <chrono>
#include <functional>
#include <memory>

#include "platform/linux/LinuxIOKit.h"
#include "src/PowerMeter.h"
#include "tests/platform/linux/LinuxMachine.h"
#include "tests/support/VirtualRunLoop.h"

namespace corvane::meter::testing {

class MeterMachine {
 public:
  // `prepare` changes the tree before the stand-in discovers it.
  explicit MeterMachine(const linuxpower::testing::MachineState& state,
                        const std::function<void(linuxpower::testing::LinuxMachine&)>& prepare = {})
      : machine(state), standIn(makeStandIn(prepare)), meter(standIn->iokit()) {}

  linuxpower::testing::LinuxMachine machine;
  corvane::testing::VirtualRunLoop loop;
  std::unique_ptr<linuxpower::LinuxIOKit> standIn;
  PowerMeter meter;

 private:
  std::unique_ptr<linuxpower::LinuxIOKit> makeStandIn(
      const std::function<void(linuxpower::testing::LinuxMachine&)>& prepare) {
    if (prepare) {
      prepare(machine);
    }
    return linuxpower::makeLinuxIOKit(
        {.reader = &machine.reader,
         // The source's freshness and energy averages run on the loop's time too.
         .clock =
             [this] {
               return std::chrono::steady_clock::time_point(
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(loop.now().secondsSinceBoot())));
             },
         .paths = machine.paths()});
  }
};

}  // namespace corvane::meter::testing
