#include "platform/linux/ChargerContract.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace corvane::linuxpower {

namespace {

// usb_type entries of a Type-C port, whose voltage_now and current_now are the contract it
// negotiated rather than a measurement.
bool isContractUsbType(std::string_view type) {
  return type == "C" || type.starts_with("PD");
}

bool isContractSupplyType(std::string_view type) {
  return type == "USB_C" || type.starts_with("USB_PD");
}

}  // namespace

// Kernels before 4.19 gave USB chargers their own types (USB_DCP, USB_PD, ...). Wireless is a
// charging receiver (a Qi coil, a charging pad under a tablet's keyboard) feeding the machine as a
// USB port does; the class gives no reason to treat it otherwise, and a receiver that charges a
// peripheral says so with scope Device.
bool isPowerSourceType(std::string_view type) {
  return type == "Mains" || type.starts_with("USB") || type == "Wireless";
}

Contract contractOf(std::string_view type, const std::optional<UsbTypes>& usbTypes) {
  if (isContractSupplyType(type)) {
    return Contract::always;
  }
  // A list without entries names no contract type (the parser never gives one).
  if (!usbTypes || usbTypes->listed.empty()) {
    return Contract::never;
  }
  const auto contractTypes =
      std::count_if(usbTypes->listed.begin(), usbTypes->listed.end(),
                    [](const std::string& entry) { return isContractUsbType(entry); });
  if (contractTypes == std::ssize(usbTypes->listed)) {
    return Contract::always;
  }
  return contractTypes > 0 ? Contract::byActiveType : Contract::never;
}

bool isContractNow(const UsbTypes& usbTypes) {
  if (usbTypes.active) {
    return isContractUsbType(*usbTypes.active);
  }
  return std::any_of(usbTypes.listed.begin(), usbTypes.listed.end(),
                     [](const std::string& entry) { return isContractUsbType(entry); });
}

}  // namespace corvane::linuxpower
