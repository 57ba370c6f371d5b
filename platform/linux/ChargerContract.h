#pragma once

// Whether a charger's voltage_now and current_now are a measurement of what it
// delivers or the contract it negotiated (Type-C and power-delivery ports),
// from the texts of its `type` and `usb_type` attributes. Pure functions.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/linux/SysfsAttribute.h"

namespace corvane::linuxpower {

enum class Contract : std::uint8_t {
  // A measurement.
  never,
  // The contract.
  always,
  // usb_type lists contract types beside others (a charger chip that reports [DCP] for a plain
  // charger and [PD] once it negotiated): the active type decides at each reading.
  byActiveType,
};

// Mains, USB (and the older USB_* types) and Wireless: supplies that can power the machine.
[[nodiscard]] bool isPowerSourceType(std::string_view type);

// What a supply of `type` reports, given its usb_type when it has one (empty when it has none or
// it can't be read).
[[nodiscard]] Contract contractOf(std::string_view type, const std::optional<UsbTypes>& usbTypes);

// Whether the port reports its contract now: by the active usb_type when one is bracketed, else by
// the types it lists.
[[nodiscard]] bool isContractNow(const UsbTypes& usbTypes);

}  // namespace corvane::linuxpower
