#include "platform/sim/Script.h"

#include <charconv>
#include <cmath>

#include "platform/sim/EmulatedMacBook.h"
#include "platform/sim/IoregRecording.h"

namespace corvane::sim {

namespace {

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The first word and the trimmed rest.
std::pair<std::string_view, std::string_view> firstWord(std::string_view text) {
  const std::size_t end = text.find_first_of(" \t");
  if (end == std::string_view::npos) {
    return {text, {}};
  }
  return {text.substr(0, end), trimmed(text.substr(end))};
}

std::optional<double> number(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

bool isServedKey(std::string_view key) {
  return key == EmulatedMacBook::kSystemPowerKey || key == EmulatedMacBook::kAdapterPowerKey ||
         key == EmulatedMacBook::kBatteryVoltageKey || key == EmulatedMacBook::kBatteryCurrentKey;
}

}  // namespace

std::variant<std::vector<ScriptStep>, ScriptError> parseScript(std::string_view text) {
  std::vector<ScriptStep> steps;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const auto [word, rest] = firstWord(line);
    if (word == "step") {
      const auto [duration, label] = firstWord(rest);
      const auto seconds = number(duration);
      if (!seconds || *seconds <= 0) {
        return ScriptError{lineNumber, "a step lasts a positive number of seconds"};
      }
      steps.push_back(ScriptStep{*seconds, std::string(label), {}});
      continue;
    }
    if (steps.empty()) {
      return ScriptError{lineNumber, "a change comes after the step it belongs to"};
    }
    if (word == "smc") {
      const auto [key, valueText] = firstWord(rest);
      if (!isServedKey(key)) {
        return ScriptError{lineNumber, "the SMC keys are PSTR, PDTR, B0AV and B0AC"};
      }
      std::optional<double> value;
      if (valueText != "-") {
        value = number(valueText);
        if (!value) {
          return ScriptError{lineNumber, "an SMC reading is a number, or - for none"};
        }
      }
      steps.back().changes.emplace_back(ScriptStep::KeyChange{std::string(key), value});
      continue;
    }
    if (word == "battery") {
      auto property = parsePropertyLine(rest);
      if (!property) {
        return ScriptError{lineNumber, "a battery property reads \"Name\" = value"};
      }
      steps.back().changes.emplace_back(
          ScriptStep::PropertyChange{std::move(property->name), std::move(property->value)});
      continue;
    }
    return ScriptError{lineNumber, "a line starts with step, smc, battery or #"};
  }
  return steps;
}

void applyStep(const ScriptStep& step, EmulatedMacBook& macBook) {
  for (const auto& change : step.changes) {
    if (const auto* key = std::get_if<ScriptStep::KeyChange>(&change)) {
      macBook.setReading(key->key, key->value);
    } else if (const auto* property = std::get_if<ScriptStep::PropertyChange>(&change)) {
      if (property->value) {
        macBook.battery().set(property->name, *property->value);
      } else {
        macBook.battery().remove(property->name);
      }
    }
  }
}

}  // namespace corvane::sim
