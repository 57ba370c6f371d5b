// Format texts of the catalogs filled in without printf: what a translation asks for is checked
// against the values there are before any of it is written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Foundation.h"

namespace corvane::foundation {

namespace {

// One conversion of a format text, as far as it reaches.
struct Conversion {
  // The value's place, counted from 0.
  std::size_t index = 0;
  bool isNumbered = false;
  bool isInteger = false;
  // How many characters it takes after the '%'.
  std::size_t length = 0;
};

// The conversion that starts after a '%' at the start of `rest`, the n-th unnumbered one being
// `next`; empty when it is none of the forms we fill.
std::optional<Conversion> conversionAt(std::string_view rest, std::size_t next) {
  Conversion conversion{.index = next};
  std::size_t at = 0;
  if (!rest.empty() && rest[0] >= '1' && rest[0] <= '9') {
    std::size_t number = 0;
    // More digits than any format has values are refused before they could overflow.
    while (at < rest.size() && rest[at] >= '0' && rest[at] <= '9' && at < 4) {
      number = number * 10 + static_cast<std::size_t>(rest[at] - '0');
      ++at;
    }
    if (at >= rest.size() || rest[at] != '$') {
      return std::nullopt;
    }
    ++at;
    conversion.index = number - 1;
    conversion.isNumbered = true;
  }
  const std::string_view type = rest.substr(at);
  if (type.starts_with('s')) {
    conversion.length = at + 1;
  } else if (type.starts_with("lld")) {
    conversion.length = at + 3;
    conversion.isInteger = true;
  } else {
    return std::nullopt;
  }
  return conversion;
}

void append(std::string& text, const FormatValue& value) {
  if (const auto* words = std::get_if<std::string_view>(&value)) {
    text += *words;
  } else {
    text += std::to_string(std::get<std::int64_t>(value));
  }
}

}  // namespace

std::optional<std::string> formatted(std::string_view format, std::span<const FormatValue> values) {
  std::string result;
  std::vector<int> uses(values.size(), 0);
  std::size_t next = 0;
  bool isAnyNumbered = false;
  bool isAnyUnnumbered = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      result += format[i];
      continue;
    }
    const std::string_view rest = format.substr(i + 1);
    if (rest.starts_with('%')) {
      result += '%';
      i += 1;
      continue;
    }
    const std::optional<Conversion> conversion = conversionAt(rest, next);
    if (!conversion || conversion->index >= values.size()) {
      return std::nullopt;
    }
    const FormatValue& value = values[conversion->index];
    if (conversion->isInteger != std::holds_alternative<std::int64_t>(value)) {
      return std::nullopt;
    }
    (conversion->isNumbered ? isAnyNumbered : isAnyUnnumbered) = true;
    next += conversion->isNumbered ? 0 : 1;
    ++uses[conversion->index];
    append(result, value);
    i += conversion->length;
  }
  if (isAnyNumbered && isAnyUnnumbered) {
    return std::nullopt;
  }
  for (const int count : uses) {
    if (count != 1) {
      return std::nullopt;
    }
  }
  return result;
}

std::string formattedTranslation(std::string_view english, std::string_view translation,
                                 std::span<const FormatValue> values) {
  if (std::optional<std::string> text = formatted(translation, values)) {
    return *std::move(text);
  }
  return formatted(english, values).value_or(std::string(english));
}

std::string localizedFormat(std::string_view english, std::initializer_list<FormatValue> values,
                            const Locale& locale) {
  return formattedTranslation(english, localizedString(english, locale),
                              std::span<const FormatValue>(values.begin(), values.end()));
}

}  // namespace corvane::foundation
