/*
 * Answers registry property lookups by name from a PowerSupplySource, turning each optional
 * reading into a PropertyValue or an absent result. Each call reads the source again, and the
 * entry stores nothing.
 */
#include "platform/linux/PowerSupplyBatteryEntry.h"

#include <cmath>

namespace corvane::linuxpower {

namespace {

std::optional<iokit::PropertyValue> integerValue(std::optional<std::int64_t> value) {
  if (!value) {
    return std::nullopt;
  }
  return iokit::PropertyValue{*value};
}

std::optional<iokit::PropertyValue> booleanValue(std::optional<bool> value) {
  if (!value) {
    return std::nullopt;
  }
  return iokit::PropertyValue{*value};
}

// An unreadable status makes the Boolean absent rather than false.
std::optional<iokit::PropertyValue> statusIs(std::optional<BatteryStatus> status,
                                             BatteryStatus wanted) {
  if (!status) {
    return std::nullopt;
  }
  return iokit::PropertyValue{*status == wanted};
}

}  // namespace

std::optional<iokit::PropertyValue> PowerSupplyBatteryEntry::property(std::string_view name) {
  const bool isKnown = name == "CurrentCapacity" || name == "ExternalConnected" ||
                       name == "IsCharging" || name == "FullyCharged" || name == "Voltage" ||
                       name == "InstantAmperage" || name == "AdapterDetails" ||
                       name == "PowerTelemetryData" || name == "AppleRawCurrentCapacity" ||
                       name == "AppleRawMaxCapacity" || name == "ChargeLimit";
  // An unlisted name returns before the source is read.
  if (!isKnown) {
    return std::nullopt;
  }
  if (name == "CurrentCapacity") {
    return integerValue(source.batteryLevel());
  }
  if (name == "ExternalConnected") {
    return booleanValue(source.isExternalPowerConnected());
  }
  if (name == "IsCharging") {
    return statusIs(source.batteryStatus(), BatteryStatus::charging);
  }
  if (name == "FullyCharged") {
    return statusIs(source.batteryStatus(), BatteryStatus::full);
  }
  if (name == "Voltage") {
    return integerValue(source.batteryMillivolts());
  }
  if (name == "InstantAmperage") {
    return integerValue(source.batteryMilliamperes());
  }
  if (name == "AppleRawCurrentCapacity" || name == "AppleRawMaxCapacity") {
    // Both names come from one charge reading.
    const auto charge = source.batteryCharge();
    if (!charge) {
      return std::nullopt;
    }
    return iokit::PropertyValue{name == "AppleRawCurrentCapacity" ? charge->milliampereHours
                                                                  : charge->fullMilliampereHours};
  }
  if (name == "ChargeLimit") {
    return integerValue(source.chargeLimit());
  }
  if (name == "AdapterDetails") {
    const auto rating = source.adapterRating();
    if (!rating) {
      return std::nullopt;
    }
    // Served only when the source has a rating; both fields come from that one reading.
    return iokit::PropertyValue{iokit::PropertyDictionary{
        {"Watts", iokit::PropertyValue{rating->watts}},
        {"AdapterVoltage", iokit::PropertyValue{rating->millivolts}},
    }};
  }
  // The only known name left at this point is "PowerTelemetryData".
  const auto watts = source.systemWatts();
  const auto milliwatts = watts ? std::optional<double>(std::round(*watts * 1000.0)) : std::nullopt;
  // Rounded to milliwatts, so 12.3456 W gives 12346; a non-finite value or one past 9e18, near the
  // int64 limit, is absent rather than cast.
  if (!milliwatts || !std::isfinite(*milliwatts) || std::abs(*milliwatts) > 9e18) {
    return std::nullopt;
  }
  return iokit::PropertyValue{iokit::PropertyDictionary{
      {"SystemLoad", iokit::PropertyValue{static_cast<std::int64_t>(*milliwatts)}},
  }};
}

}  // namespace corvane::linuxpower
