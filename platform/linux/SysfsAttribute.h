#pragma once

// Pure parsers for the text of sysfs attributes of the power-supply and
// powercap classes. The kernel prints one value per attribute followed by a
// newline; anything else (empty, cut, without its newline, garbage, out of
// range) is absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::linuxpower {

// A decimal integer as the kernel prints it: an optional '-', digits, and the trailing newline.
// Empty when the text is anything else or does not fit in 64 signed bits.
[[nodiscard]] std::optional<std::int64_t> parseInteger(std::string_view text);

// A text value without its trailing newline. Empty when the newline is missing (a torn read), when
// nothing is left, or when the value holds a line break or a NUL byte (a garbled attribute).
[[nodiscard]] std::optional<std::string_view> parseText(std::string_view text);

// The documented values of a battery's `status` attribute.
enum class BatteryStatus : std::uint8_t { unknown, charging, discharging, notCharging, full };

// The status the text names; empty for any value the kernel does not document.
[[nodiscard]] std::optional<BatteryStatus> parseStatus(std::string_view text);

// The `usb_type` attribute: the types a supply supports, separated by spaces, the active one in
// square brackets ("C [PD] PD_PPS").
struct UsbTypes {
  std::vector<std::string> listed;
  // Empty when no entry is bracketed.
  std::optional<std::string> active;
};

// Empty when the text is not a list of types.
[[nodiscard]] std::optional<UsbTypes> parseUsbTypes(std::string_view text);

}  // namespace corvane::linuxpower
