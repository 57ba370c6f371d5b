#pragma once

// What corvane-meter writes of one reading: text for people, one JSON object for scripts, a line
// for waybar's custom module, and Prometheus's text format for node_exporter's textfile
// collector. Pure functions of the reading (and, for the texts people read, of the user's
// current locale); JSON and metrics are locale-independent. An absent reading is null in JSON
// and has no sample in the metrics: it is never written as 0.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SwiftUI.h"
#include "src/PowerSample.h"

namespace corvane::meter {

struct MeterReading {
  PowerSample sample;
  // The state the panel would show: an assisted sample counts from the second in a row.
  PowerState state = PowerState::noBattery();
  // Until the battery empties (while it discharges) or is full (charging), from the panel's
  // estimate; empty while it has not settled or means nothing.
  std::optional<double> secondsLeft;
  // The rows the panel shows after its own (the time left, the charge limit on hold, the energy
  // used since the unplug), translated, in the locale's numbers.
  std::vector<swiftui::PanelRow> moreRows;
};

// The state's name in the JSON, the metrics' label and waybar's class: "charging",
// "slow_charging", "no_battery", "battery", "charged", "on_hold", "assisted".
[[nodiscard]] std::string_view stateName(PowerState state);

// The details panel's rows and then the reading's moreRows, one "label<TAB>value" line each (the
// label alone for a row without a value), translated and in the locale's numbers; the panel's
// blank spacer row is left out. `computerLabel`: the English word for the
// computer's row. Every line ends in a line break.
[[nodiscard]] std::string readingText(const MeterReading& reading, std::string_view computerLabel);

// One JSON object on one line, without a line break: system_watts, adapter_watts, battery_watts
// (positive into the battery), adapter_rating_watts, adapter_rating_volts, level_percent, state,
// external_power, time_left_seconds. Watts to the microwatt, as the kernel reports them.
[[nodiscard]] std::string readingJson(const MeterReading& reading);

// waybar's custom-module JSON on one line, without a line break: "text" the computer's watts,
// "tooltip" the panel's rows, "class" the state's name, "percentage" the battery level (left out
// without one). Texts are escaped for Pango markup, which waybar parses them as.
[[nodiscard]] std::string waybarJson(const MeterReading& reading, std::string_view computerLabel);

// The metrics in Prometheus's text exposition format, each with # HELP and # TYPE, base units
// (watts, volts, a 0-to-1 ratio, seconds); a metric without a reading is left out whole.
[[nodiscard]] std::string prometheusText(const MeterReading& reading);

}  // namespace corvane::meter
