#pragma once

// A script for the emulated MacBook: a sequence of steps, each lasting a
// while and changing some of the machine's readings. Plain text, one change a
// line:
//
//   # a comment; blank lines are ignored
//   step 600 charging at the desk      seconds, then an optional label
//   smc PDTR 42.5                      one of the four SMC keys, in its unit
//   smc B0AC -                         the key can't be read from now on
//   battery "ExternalConnected" = Yes  a registry property, as ioreg prints it
//   battery "AdapterDetails" =         the property is removed
//
// A change holds until a later step changes it again.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/IOKit.h"

namespace corvane::sim {

class EmulatedMacBook;

struct ScriptStep {
  struct KeyChange {
    std::string key;
    // Empty: reads of the key fail.
    std::optional<double> value;
  };
  struct PropertyChange {
    std::string name;
    // Empty: the property is removed.
    std::optional<iokit::PropertyValue> value;
  };

  double seconds = 0;
  std::string label;
  // In the order the script gives them.
  std::vector<std::variant<KeyChange, PropertyChange>> changes;
};

struct ScriptError {
  // 1-based.
  std::size_t line = 0;
  std::string reason;
};

// The shortest step: the program refreshes about once a second, so a shorter step could pass
// unseen, and a script of nothing but tiny steps would keep its player busy without end.
inline constexpr double kShortestStepSeconds = 1.0;

// The steps, or the first line that is not one of the forms above (a step must last a finite
// number of seconds, at least kShortestStepSeconds; SMC keys are the four the machine serves).
[[nodiscard]] std::variant<std::vector<ScriptStep>, ScriptError> parseScript(std::string_view text);

// Makes the step's changes on the machine, in order.
void applyStep(const ScriptStep& step, EmulatedMacBook& macBook);

}  // namespace corvane::sim
