/*
 * Turns a simulation's text into script steps or an ioreg recording, and plays the steps on the
 * emulated machine in a loop. readSimulation always runs the script parser first. It tries the
 * recording parser only when that fails and the text's first non-blank line does not look like a
 * script line; otherwise it returns the script's error. ScriptPlayer applies one step, then
 * schedules a run-loop timer for that step's seconds, and each firing moves to the next step and
 * does the same. The player must be owned by a shared_ptr before start is called, since the timer
 * is given weak_from_this().
 */
#include "apps/corvane-simulated/Simulation.h"

#include <utility>

#include "platform/sim/IoregRecording.h"

namespace corvane::apps {

namespace {

// Readings chosen so that the meter's own arithmetic gives round figures: battery power is
// B0AV (mV) × B0AC (mA), the system's draw the adapter's input less what the battery takes.
constexpr std::string_view kBuiltInScript =
    R"(# Every state the status item shows, about a minute in all.
step 8 charging at 60 W
smc PDTR 60
smc B0AV 12600
smc B0AC 3400
smc PSTR 17.2
battery "ExternalConnected" = Yes
battery "IsCharging" = Yes
battery "FullyCharged" = No
battery "CurrentCapacity" = 46
battery "AdapterDetails" = {"Watts"=96,"AdapterVoltage"=20000}
battery "ChargerData" = {"SlowChargingReason"=0}
battery "Voltage" = 12600
battery "AppleRawMaxCapacity" = 6200
battery "AppleRawCurrentCapacity" = 2852

step 7 slow charging
smc PDTR 18
smc B0AV 12800
smc B0AC 600
smc PSTR 10.3
battery "CurrentCapacity" = 81
battery "Voltage" = 12800
battery "AppleRawCurrentCapacity" = 5022
battery "AdapterDetails" = {"Watts"=20,"AdapterVoltage"=9000}
battery "ChargerData" = {"SlowChargingReason"=8}

step 7 full
smc PDTR 9.1
smc B0AV 13000
smc B0AC 0
smc PSTR 9.1
battery "IsCharging" = No
battery "FullyCharged" = Yes
battery "CurrentCapacity" = 100
battery "Voltage" = 13000
battery "AppleRawCurrentCapacity" = 6200
battery "AdapterDetails" = {"Watts"=96,"AdapterVoltage"=20000}
battery "ChargerData" = {"SlowChargingReason"=0}

step 7 on hold
smc PDTR 11.8
smc PSTR 11.8
battery "FullyCharged" = No
battery "CurrentCapacity" = 80
battery "AppleRawCurrentCapacity" = 4960
battery "ChargeLimit" = 80

step 8 unplugged
smc PDTR -
smc B0AV 12400
smc B0AC -820
battery "ExternalConnected" = No
battery "AdapterDetails" =
battery "CurrentCapacity" = 62
battery "Voltage" = 12400
battery "AppleRawCurrentCapacity" = 3844
battery "ChargeLimit" =

step 8 a load above 100 W
smc B0AV 11900
smc B0AC -8900
smc PSTR 105.9
battery "CurrentCapacity" = 58
battery "Voltage" = 11900
battery "AppleRawCurrentCapacity" = 3596

step 8 an adapter that can't keep up
smc PDTR 29.5
smc B0AV 12100
smc B0AC -2100
smc PSTR 54.9
battery "ExternalConnected" = Yes
battery "AdapterDetails" = {"Watts"=30,"AdapterVoltage"=15000}
battery "CurrentCapacity" = 24
battery "Voltage" = 12100
battery "AppleRawCurrentCapacity" = 1488

step 7 no battery level
smc PDTR -
smc B0AC -
smc PSTR 6.4
battery "ExternalConnected" = No
battery "AdapterDetails" =
battery "CurrentCapacity" =
)";

// A plain prefix test against the script's keywords and comment mark, so "stepper" counts as well;
// readSimulation uses it only to keep script-like text away from the recording parser.
bool isScriptLine(std::string_view line) {
  for (const std::string_view start : {"step", "smc", "battery", "#"}) {
    if (line.starts_with(start)) {
      return true;
    }
  }
  return false;
}

// The first line with something on it, without its leading blanks.
std::string_view firstLine(std::string_view text) {
  // Lines of only spaces, tabs and carriage returns are skipped; an empty or all-blank text gives
  // an empty view, which isScriptLine rejects, so such text is tried as a recording.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    const std::size_t start = line.find_first_not_of(" \t\r");
    if (start != std::string_view::npos) {
      return line.substr(start);
    }
    // The last line has no newline, so there is nothing after it to try.
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace

std::string_view builtInScript() {
  return kBuiltInScript;
}

std::variant<std::vector<sim::ScriptStep>, Recording, sim::ScriptError> readSimulation(
    std::string_view text) {
  // Its error is kept for the case where the text turns out to be no recording either.
  auto script = sim::parseScript(text);
  if (auto* steps = std::get_if<std::vector<sim::ScriptStep>>(&script)) {
    // A parse with no steps is refused here because ScriptPlayer takes its index modulo the step
    // count, which would be zero.
    if (steps->empty()) {
      return sim::ScriptError{1, "the script has no step"};
    }
    return std::move(*steps);
  }
  // A script with a mistake thus reports that mistake instead of being read as a recording.
  if (!isScriptLine(firstLine(text))) {
    iokit::PropertyDictionary properties = sim::parseIoregRecording(text);
    // An empty dictionary means nothing was recognised, so the script's error is returned after
    // all.
    if (!properties.empty()) {
      return Recording{std::move(properties)};
    }
  }
  return std::get<sim::ScriptError>(script);
}

ScriptPlayer::ScriptPlayer(std::vector<sim::ScriptStep> scriptSteps, sim::EmulatedMacBook& machine,
                           foundation::RunLoop& loop)
    : steps(std::move(scriptSteps)), macBook(machine), runLoop(loop) {}

void ScriptPlayer::start() {
  // Calling start again restarts from the first step.
  current = 0;
  playCurrent();
}

void ScriptPlayer::timerFired(foundation::Timer& /*timer*/) {
  // With the built-in script's 8 steps, the step after index 7 is index 0.
  current = (current + 1) % steps.size();
  // Each round starts from the same machine: the first step's changes come again.
  playCurrent();
}

void ScriptPlayer::playCurrent() {
  // The readings change before the timer is made, so they hold for the step's whole seconds.
  sim::applyStep(steps[current], macBook);
  // The timer holds the player only weakly and does not keep it alive; without shared ownership
  // weak_from_this() would be empty.
  runLoop.addTimer(runLoop.makeTimer(steps[current].seconds, false,
                                     std::weak_ptr<foundation::TimerTarget>(weak_from_this())),
                   foundation::RunLoopMode::common);
}

}  // namespace corvane::apps
