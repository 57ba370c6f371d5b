/*
 * Turns a script into steps and plays a step onto an EmulatedMacBook. parseScript() reads line by
 * line: each line must be valid text, and each non-blank line must be a comment, a `step` that
 * opens a new step, or an `smc` or `battery` change added to the latest step. The first bad line
 * stops the parse with its 1-based number and a message. applyStep() replays one step's changes in
 * their written order, so a later change to the same key or property wins.
 */
#include "platform/sim/Script.h"

#include <charconv>
#include <cmath>

#include "platform/sim/EmulatedMacBook.h"
#include "platform/sim/IoregRecording.h"

namespace corvane::sim {

namespace {

std::string_view trimmed(std::string_view text) {
  // Carriage returns are trimmed with spaces, so a script with CRLF endings reads the same.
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

// The whole text must be one double for std::from_chars, so a leading '+', trailing text or an
// empty text fails; inf and nan parse but are refused by the finite check.
std::optional<double> number(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Whether `line` could be a line of a text file: valid UTF-8 without control characters but tabs
// and carriage returns. A binary file fails here rather than at its first word.
bool isText(std::string_view line) {
  std::size_t index = 0;
  while (index < line.size()) {
    const auto lead = static_cast<unsigned char>(line[index]);
    if (lead < 0x80) {
      // Every ASCII control but tab and carriage return fails, and so does DEL.
      if ((lead < 0x20 && lead != '\t' && lead != '\r') || lead == 0x7f) {
        return false;
      }
      ++index;
      continue;
    }
    std::size_t length = 0;
    char32_t codePoint = 0;
    // The sequence length comes from the lead byte; leads C0, C1 and from F5 up fail here.
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
      codePoint = lead & 0x1fU;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      codePoint = lead & 0x0fU;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      codePoint = lead & 0x07U;
    } else {
      return false;
    }
    if (line.size() - index < length) {
      return false;
    }
    for (std::size_t next = 1; next < length; ++next) {
      const auto continuation = static_cast<unsigned char>(line[index + next]);
      if ((continuation & 0xc0U) != 0x80U) {
        return false;
      }
      codePoint = (codePoint << 6U) | (continuation & 0x3fU);
    }
    // Overlong forms, surrogates, beyond U+10FFFF, and the C1 controls.
    const char32_t smallest = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
    // Examples: E0 80 80 decodes to 0, below 0x800, so it is overlong; ED A0 80 is U+D800, a
    // surrogate; C2 85 is U+0085, under 0xA0.
    if (codePoint < smallest || (codePoint >= 0xd800 && codePoint <= 0xdfff) ||
        codePoint > 0x10ffff || codePoint < 0xa0) {
      return false;
    }
    index += length;
  }
  return true;
}

// `word` in quotes for a message, cut after a few characters so that one long word can't flood
// the terminal; cut at a character's start, since the word is valid UTF-8.
std::string quoted(std::string_view word) {
  constexpr std::size_t kLongest = 24;
  if (word.size() <= kLongest) {
    return "\"" + std::string(word) + "\"";
  }
  std::size_t cut = kLongest;
  // Steps back while the byte at the cut is a continuation byte. If a 3-byte character starts at
  // the 24th byte, only the 23 bytes before it are kept.
  while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xc0U) == 0x80U) {
    --cut;
  }
  return "\"" + std::string(word.substr(0, cut)) + "\u2026\"";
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
    // Checked before the comment test, so comment lines must be valid text too; blank and comment
    // lines still count toward the line number.
    if (!isText(line)) {
      return ScriptError{lineNumber, "not a line of text: a script is plain UTF-8 text"};
    }
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const auto [word, rest] = firstWord(line);
    if (word != "step" && word != "smc" && word != "battery") {
      return ScriptError{lineNumber,
                         "a line starts with step, smc, battery or #, not " + quoted(word)};
    }
    if (word == "step") {
      const auto [duration, label] = firstWord(rest);
      const auto seconds = number(duration);
      // Whatever follows the duration, possibly nothing, is the step's label.
      if (!seconds || *seconds < kShortestStepSeconds) {
        return ScriptError{lineNumber, "a step lasts a number of seconds, at least one"};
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
      // A lone '-' stores no reading; a missing value fails as no number.
      if (valueText != "-") {
        value = number(valueText);
        if (!value) {
          return ScriptError{lineNumber, "an SMC reading is a number, or - for none"};
        }
      }
      steps.back().changes.emplace_back(ScriptStep::KeyChange{std::string(key), value});
      continue;
    }
    // The rest is one text-form property line. One printed without a value, `"Name" =`, is kept
    // with an empty value, which applyStep() turns into a removal.
    auto property = parsePropertyLine(rest);
    if (!property) {
      return ScriptError{lineNumber, "a battery property reads \"Name\" = value"};
    }
    steps.back().changes.emplace_back(
        ScriptStep::PropertyChange{std::move(property->name), std::move(property->value)});
  }
  return steps;
}

void applyStep(const ScriptStep& step, EmulatedMacBook& macBook) {
  for (const auto& change : step.changes) {
    if (const auto* key = std::get_if<ScriptStep::KeyChange>(&change)) {
      macBook.setReading(key->key, key->value);
    } else if (const auto* property = std::get_if<ScriptStep::PropertyChange>(&change)) {
      // With a value the property is set, whatever its kind; without one it is removed, so a
      // script can also make the entry lack a property.
      if (property->value) {
        macBook.battery().set(property->name, *property->value);
      } else {
        macBook.battery().remove(property->name);
      }
    }
  }
}

}  // namespace corvane::sim
