#pragma once

// Registry entries as `ioreg -r -n <class>` prints them, turned back into the
// properties that the registry serves. Pure functions over text: no I/O, no
// state, and no input can make them read outside the text.

#include <optional>
#include <string>
#include <string_view>

#include "platform/IOKit.h"

namespace corvane::sim {

// One line `"Name" = value` of the text form.
struct PropertyLine {
  std::string name;
  // Empty when ioreg printed no value (`"AdapterPower" =`): the registry holds something that
  // ioreg could not show, so nothing is known of it.
  std::optional<iokit::PropertyValue> value;
};

// The line as a property, or empty when the line is not one whole property line. Leading
// spaces and the tree's `|` bars are allowed; anything after the value makes it no line.
//
// Values: integers (decimal or 0x hex; ioreg prints negative ones as unsigned 64-bit
// numbers, so 18446744073709551133 is -483 as the registry gives it), Yes and No, "text",
// {"key"=value,...} dictionaries (an entry without a value is left out), (value,...) arrays,
// <hex> and <"text"> data.
[[nodiscard]] std::optional<PropertyLine> parsePropertyLine(std::string_view line);

// The properties of the first entry in a recording, in the text form or in the XML form of
// `ioreg -a` (told apart by a `<plist` element). Recordings are often excerpts: a line of the
// text form that does not parse whole (cut short, a header, a separator) is skipped, and a
// value of the XML form that is cut short ends the entry there. Either way no value is ever
// half-read. A property printed twice keeps its first value; a second `+-o` entry header
// ends the first entry.
//
// A line cut right after some digits (`"CurrentCapacity" = 8` where 80 was printed) looks
// exactly like a whole line and is taken as one: nothing in the text tells them apart. Whoever
// adds a recording checks the last line of each excerpt.
[[nodiscard]] iokit::PropertyDictionary parseIoregRecording(std::string_view text);

}  // namespace corvane::sim
