#pragma once

// What the simulated executable plays on the emulated MacBook: a script, in the form
// platform/sim/Script.h documents, or a recording of the battery's registry entry as
// `ioreg -r -n AppleSmartBattery` prints it, served unchanged for the whole run and with no SMC.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Foundation.h"
#include "platform/IOKit.h"
#include "platform/sim/EmulatedMacBook.h"
#include "platform/sim/Script.h"

namespace corvane::apps {

// A script of about a minute that walks every state the status item can show, and repeats:
// charging at 60 W, slow charging, full, on hold, unplugged, a load above 100 W, an adapter that
// can't keep up, and no battery level.
[[nodiscard]] std::string_view builtInScript();

struct Recording {
  iokit::PropertyDictionary properties;
};

// The largest script or recording read: a recording of the battery's entry is a few KB, a
// script of a day in one-second steps about 1 MB; far larger is no recording at all.
inline constexpr std::size_t kLargestSimulationFile = std::size_t{4} * 1024 * 1024;

// The text of the script or recording at `path`, or why it can't be read: only a regular file of
// at most kLargestSimulationFile bytes is read, and what is not one is refused without waiting
// on it (a FIFO, a device).
[[nodiscard]] std::variant<std::string, std::string> readSimulationFile(const std::string& path);

// The file's text as a script or as a recording; a text that is neither is refused with the
// script's error, since that is what it most likely meant to be.
[[nodiscard]] std::variant<std::vector<sim::ScriptStep>, Recording, sim::ScriptError>
readSimulation(std::string_view text);

// Plays the steps on the machine in a loop, each for its seconds, on the run loop's timers.
class ScriptPlayer final : public foundation::TimerTarget,
                           public std::enable_shared_from_this<ScriptPlayer> {
 public:
  // `scriptSteps` must not be empty. The machine and the run loop must outlive the player.
  ScriptPlayer(std::vector<sim::ScriptStep> scriptSteps, sim::EmulatedMacBook& machine,
               foundation::RunLoop& loop);

  // Makes the first step's changes and schedules the next.
  void start();
  void timerFired(foundation::Timer& timer) override;

  // The step whose changes were made last.
  [[nodiscard]] std::size_t currentStepForTesting() const { return current; }

 private:
  void playCurrent();

  std::vector<sim::ScriptStep> steps;
  sim::EmulatedMacBook& macBook;
  foundation::RunLoop& runLoop;
  std::size_t current = 0;
};

}  // namespace corvane::apps
