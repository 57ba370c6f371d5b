/*
 * Formats a MeterReading for each of the meter's outputs. Numbers go through number(), which
 * rounds to the microunit and gives "null" when a value is absent or not finite. JSON objects are
 * built from name/value pairs whose values are already encoded, so jsonObject only quotes the
 * names. The text for people builds a PowerPanel from the sample and the displayed state and keeps
 * its rows, and waybar reuses that text as its tooltip. The Prometheus text adds one gauge for
 * each present value and one labelled gauge for each listed state.
 */
#include "apps/corvane-meter/MeterOutput.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <variant>
#include <vector>

#include "src/PowerPanel.h"

namespace corvane::meter {

namespace {

// The kernel reports microwatts at best (µV × µA, µW): finer digits are the float's, not the
// machine's.
constexpr double kResolution = 1e6;

// The shortest text that reads back as the value rounded to the microunit; "null" for none.
std::string number(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) {
    return "null";
  }
  // Example: 12.3456789 becomes 12.345679, and to_chars then writes the shortest text that reads
  // back as that double.
  double rounded = std::round(*value * kResolution) / kResolution;
  // Also catches a tiny negative such as -0.0000001, which rounds to -0.
  if (rounded == 0) {
    // No "-0".
    rounded = 0;
  }
  std::array<char, 32> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), rounded);
  // On a to_chars error, the value is written as null instead of as partial text.
  return error == std::errc{} ? std::string(buffer.data(), end) : "null";
}

std::string integer(std::optional<std::int64_t> value) {
  return value ? std::to_string(*value) : "null";
}

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    if (character == '"' || character == '\\') {
      out += '\\';
      out += character;
    } else if (character == '\n') {
      out += "\\n";
    } else if (character == '\t') {
      out += "\\t";
    } else if (byte < 0x20) {
      std::array<char, 8> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\u%04x", byte);
      out += escaped.data();
    } else {
      out += character;
    }
  }
  out += '"';
}

// Pango reads "&", "<" and ">" as markup: a translation holding one would hide the text.
std::string pangoEscaped(std::string_view text) {
  std::string out;
  for (const char character : text) {
    switch (character) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += character;
    }
  }
  return out;
}

// A volts reading of 0 is an adapter that does not report its voltage.
std::optional<double> ratedVolts(const PowerSample& sample) {
  if (!sample.adapterRating || sample.adapterRating->volts <= 0) {
    return std::nullopt;
  }
  return sample.adapterRating->volts;
}

std::optional<std::int64_t> ratedWatts(const PowerSample& sample) {
  // Unlike ratedVolts, this passes a watts rating of 0 through as 0.
  if (!sample.adapterRating) {
    return std::nullopt;
  }
  return sample.adapterRating->watts;
}

struct Field {
  std::string_view name;
  std::string value;
};

std::string jsonObject(const std::vector<Field>& fields) {
  std::string out = "{";
  for (const Field& field : fields) {
    // Only "{" is in the buffer before the first field, so a length above 1 means a comma is due.
    if (out.size() > 1) {
      out += ',';
    }
    appendJsonString(out, field.name);
    out += ':';
    // The value is inserted as it is, so it must already be valid JSON: a number, null, true,
    // false or a quoted string.
    out += field.value;
  }
  out += '}';
  return out;
}

std::string jsonString(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

void appendMetric(std::string& out, std::string_view name, std::string_view help,
                  std::optional<double> value) {
  // A missing or non-finite value also drops the HELP and TYPE lines, so the metric is left out
  // instead of reading 0.
  if (!value || !std::isfinite(*value)) {
    return;
  }
  out += "# HELP " + std::string(name) + " " + std::string(help) + "\n";
  out += "# TYPE " + std::string(name) + " gauge\n";
  out += std::string(name) + " " + number(value) + "\n";
}

// The state labels the gauge lists; the two charging variants give "charging" and "slow_charging"
// through stateName.
constexpr std::array<PowerState, 7> kStates = {
    PowerState::charging(false), PowerState::charging(true), PowerState::noBattery(),
    PowerState::battery(),       PowerState::charged(),      PowerState::onHold(),
    PowerState::assisted()};

}  // namespace

std::string_view stateName(PowerState state) {
  switch (state.kind()) {
    case PowerState::Case::charging:
      return state.isSlow() ? "slow_charging" : "charging";
    case PowerState::Case::noBattery:
      return "no_battery";
    case PowerState::Case::battery:
      return "battery";
    case PowerState::Case::charged:
      return "charged";
    case PowerState::Case::onHold:
      return "on_hold";
    case PowerState::Case::assisted:
      return "assisted";
  }
  // Reached only for a kind value outside the cases above.
  return "no_battery";
}

std::string readingText(const MeterReading& reading, std::string_view computerLabel) {
  PowerModel model;
  model.setSample(reading.sample);
  model.setState(reading.state);
  const PowerPanel panel(model, std::string(computerLabel));
  std::vector<PanelRow> rows;
  for (const PanelItem& item : panel.content()) {
    if (const auto* row = std::get_if<PanelRow>(&item)) {
      rows.push_back(*row);
    }
  }
  rows.insert(rows.end(), reading.moreRows.begin(), reading.moreRows.end());
  std::string out;
  for (const PanelRow& row : rows) {
    // Skips a row with no value whose label is empty or only spaces: the panel's spacer.
    if (row.value.empty() && row.label.find_first_not_of(' ') == std::string::npos) {
      continue;
    }
    // Example: label "Battery", value "12 W" gives "Battery\t12 W\n".
    out += row.value.empty() ? row.label + "\n" : row.label + "\t" + row.value + "\n";
  }
  return out;
}

std::string readingJson(const MeterReading& reading) {
  const PowerSample& sample = reading.sample;
  return jsonObject({
      {"system_watts", number(sample.system)},
      {"adapter_watts", number(sample.adapter)},
      {"battery_watts", number(sample.battery)},
      {"adapter_rating_watts", integer(ratedWatts(sample))},
      {"adapter_rating_volts", number(ratedVolts(sample))},
      {"level_percent", integer(sample.batteryLevel)},
      {"state", jsonString(stateName(reading.state))},
      {"external_power", sample.isExternalPowerConnected ? "true" : "false"},
      {"time_left_seconds",
       reading.secondsLeft ? number(std::round(*reading.secondsLeft)) : "null"},
  });
}

std::string waybarJson(const MeterReading& reading, std::string_view computerLabel) {
  std::string tooltip = readingText(reading, computerLabel);
  // Only the final line break is removed; the breaks between rows stay, and jsonString encodes
  // them as \n.
  if (!tooltip.empty() && tooltip.back() == '\n') {
    tooltip.pop_back();
  }
  std::vector<Field> fields = {
      {"text", jsonString(pangoEscaped(wattsText(reading.sample.system, false)))},
      {"tooltip", jsonString(pangoEscaped(tooltip))},
      {"class", jsonString(stateName(reading.state))},
  };
  // The percentage field is added only when a battery level exists.
  if (reading.sample.batteryLevel) {
    fields.push_back({"percentage", integer(reading.sample.batteryLevel)});
  }
  return jsonObject(fields);
}

std::string prometheusText(const MeterReading& reading) {
  const PowerSample& sample = reading.sample;
  std::string out;
  appendMetric(out, "corvane_system_power_watts", "Power drawn by the whole computer.",
               sample.system);
  appendMetric(out, "corvane_adapter_power_watts", "Power delivered by the external power adapter.",
               sample.adapter);
  appendMetric(out, "corvane_battery_power_watts",
               "Power flowing into the battery; negative while it discharges.", sample.battery);
  const std::optional<std::int64_t> watts = ratedWatts(sample);
  appendMetric(out, "corvane_adapter_rated_power_watts", "The connected adapter's rated power.",
               watts ? std::optional<double>(static_cast<double>(*watts)) : std::nullopt);
  appendMetric(out, "corvane_adapter_rated_voltage_volts", "The connected adapter's rated voltage.",
               ratedVolts(sample));
  appendMetric(out, "corvane_battery_level_ratio", "The battery's charge level, from 0 to 1.",
               sample.batteryLevel
                   ? std::optional<double>(static_cast<double>(*sample.batteryLevel) / 100.0)
                   : std::nullopt);
  appendMetric(
      out, "corvane_battery_time_left_seconds",
      "Time until the battery is empty on battery, or full while charging.",
      reading.secondsLeft ? std::optional<double>(std::round(*reading.secondsLeft)) : std::nullopt);
  // Always present, because the value is 0 or 1 and never absent.
  appendMetric(out, "corvane_external_power_connected",
               "Whether external power is connected (1) or not (0).",
               sample.isExternalPowerConnected ? 1.0 : 0.0);
  out += "# HELP corvane_power_state The power state: 1 for the current one, 0 for the others.\n";
  out += "# TYPE corvane_power_state gauge\n";
  for (const PowerState state : kStates) {
    // The line for a state that equals reading.state reads 1, for example
    // corvane_power_state{state="on_hold"} 1, and the others read 0.
    out += "corvane_power_state{state=\"" + std::string(stateName(state)) + "\"} " +
           (state == reading.state ? "1" : "0") + "\n";
  }
  return out;
}

}  // namespace corvane::meter
