#include "platform/linux/SysfsAttribute.h"

#include <charconv>

namespace corvane::linuxpower {

namespace {

// The value before the newline the kernel ends every attribute with. Without it the read was
// torn (a driver that cut its own output, a file rewritten while read): no value at all, since
// "1234" may be the start of "12345678".
std::optional<std::string_view> withoutNewline(std::string_view text) {
  if (text.empty() || text.back() != '\n') {
    return std::nullopt;
  }
  text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::int64_t> parseInteger(std::string_view attribute) {
  const auto digits = withoutNewline(attribute);
  // from_chars takes neither '+' nor spaces, which the kernel never prints either.
  if (!digits || digits->empty()) {
    return std::nullopt;
  }
  const std::string_view text = *digits;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  if (error != std::errc{} || stop != end) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string_view> parseText(std::string_view attribute) {
  const auto text = withoutNewline(attribute);
  if (!text || text->empty() ||
      text->find_first_of(std::string_view("\n\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  return text;
}

std::optional<BatteryStatus> parseStatus(std::string_view text) {
  const auto value = parseText(text);
  if (!value) {
    return std::nullopt;
  }
  if (*value == "Charging") {
    return BatteryStatus::charging;
  }
  if (*value == "Discharging") {
    return BatteryStatus::discharging;
  }
  if (*value == "Not charging") {
    return BatteryStatus::notCharging;
  }
  if (*value == "Full") {
    return BatteryStatus::full;
  }
  if (*value == "Unknown") {
    return BatteryStatus::unknown;
  }
  return std::nullopt;
}

std::optional<UsbTypes> parseUsbTypes(std::string_view text) {
  const auto value = parseText(text);
  if (!value) {
    return std::nullopt;
  }
  UsbTypes types;
  std::string_view rest = *value;
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    std::string_view word = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    if (word.empty()) {
      continue;
    }
    const bool isActive = word.size() > 2 && word.front() == '[' && word.back() == ']';
    if (isActive) {
      word = word.substr(1, word.size() - 2);
      if (types.active) {
        return std::nullopt;
      }
      types.active = std::string(word);
    }
    if (word.find_first_of("[]") != std::string_view::npos) {
      return std::nullopt;
    }
    types.listed.emplace_back(word);
  }
  if (types.listed.empty()) {
    return std::nullopt;
  }
  return types;
}

}  // namespace corvane::linuxpower
