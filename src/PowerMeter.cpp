/*
 * Reads one power sample, the battery's stored energy and its charge limit, from the SMC when one
 * opens and from the battery's registry entry. The constructor opens both once. sample prefers SMC
 * keys and falls back to registry properties; without a battery entry it reports only the SMC's
 * system figure. The system's draw comes from the battery reading while on battery and from
 * adapter minus battery on external power, with a last-resort lambda for either case.
 */
#include "src/PowerMeter.h"

#include <cmath>

#include "src/SMC.h"

namespace corvane {

namespace {

constexpr std::string_view kBatteryServiceName = "AppleSmartBattery";

// Millivolts times milliamperes to watts.
double watts(double millivolts, double milliamperes) {
  // For example, 12,000 mV at -1,500 mA gives -18 W.
  return millivolts * milliamperes / 1'000'000.0;
}

// The key's reading as a power, voltage or current. The client hands NaN and infinities on
// unchanged, because comparing frames needs them; here they would reach the title as "NaN W" and
// shadow a good fallback, so they count as no reading.
std::optional<double> finiteReading(SMC& smc, std::string_view key) {
  const auto reading = smc.read(key);
  if (!reading || !std::isfinite(*reading)) {
    return std::nullopt;
  }
  return reading;
}

}  // namespace

std::unique_ptr<BatteryRegistry> BatteryRegistry::open(iokit::IOKit& io) {
  const iokit::ServiceHandle service = io.getMatchingService(kBatteryServiceName);
  // A zero handle means there is no matching entry, and no registry is made.
  if (service == 0) {
    return nullptr;
  }
  return std::unique_ptr<BatteryRegistry>(new BatteryRegistry(io, service));
}

BatteryRegistry::BatteryRegistry(iokit::IOKit& iokit, iokit::ServiceHandle entry)
    : io(iokit), service(entry) {}

BatteryRegistry::~BatteryRegistry() {
  // The registry holds the handle from open onward and releases it here.
  io.objectRelease(service);
}

bool BatteryRegistry::boolProperty(std::string_view name) {
  const auto value = io.registryEntryCreateProperty(service, name);
  // A missing or non-boolean property reads as false.
  return value && value->boolean().value_or(false);
}

std::optional<std::int64_t> BatteryRegistry::intProperty(
    std::string_view name, std::optional<std::string_view> nestedKey) {
  const auto value = io.registryEntryCreateProperty(service, name);
  if (!value) {
    return std::nullopt;
  }
  if (!nestedKey) {
    return value->integer();
  }
  const iokit::PropertyValue* entry = value->find(*nestedKey);
  // A missing nested key, or a value that is not an integer, gives an empty result.
  return entry ? entry->integer() : std::nullopt;
}

PowerMeter::PowerMeter(iokit::IOKit& io) : smc(SMC::open(io)), battery(BatteryRegistry::open(io)) {}

PowerMeter::~PowerMeter() = default;

PowerSample PowerMeter::sample() {
  PowerSample result;

  // The last resort for the system's draw: the SMC's own figure, else the battery's telemetry.
  // Only reached with a battery entry.
  auto systemFallback = [&]() -> std::optional<double> {
    if (smc) {
      if (auto reading = finiteReading(*smc, "PSTR")) {
        return reading;
      }
    }
    if (auto load = battery->intProperty("PowerTelemetryData", "SystemLoad")) {
      // SystemLoad is divided by 1000, so 15,500 reads as 15.5 W.
      return static_cast<double>(*load) / 1000.0;
    }
    return std::nullopt;
  };

  // Without a battery entry, the sample carries at most the SMC's PSTR; every battery field keeps
  // its default.
  if (!battery) {
    if (smc) {
      result.system = finiteReading(*smc, "PSTR");
    }
    return result;
  }

  result.batteryLevel = battery->intProperty("CurrentCapacity");
  const bool isExternal = battery->boolProperty("ExternalConnected");
  result.isCharging = battery->boolProperty("IsCharging");
  result.isFullyCharged = battery->boolProperty("FullyCharged");
  const auto slowReason = battery->intProperty("ChargerData", "SlowChargingReason");
  // Any nonzero reason counts as slow charging.
  result.isSlowCharging = slowReason && *slowReason != 0;

  if (smc) {
    if (auto volts = finiteReading(*smc, "B0AV")) {
      if (auto amperes = finiteReading(*smc, "B0AC")) {
        // Both SMC readings are needed; if either is missing, the registry's Voltage and
        // InstantAmperage take over.
        result.battery = watts(*volts, *amperes);
      }
    }
  }
  if (!result.battery) {
    if (auto volts = battery->intProperty("Voltage")) {
      if (auto amperes = battery->intProperty("InstantAmperage")) {
        result.battery = watts(static_cast<double>(*volts), static_cast<double>(*amperes));
      }
    }
  }

  if (!isExternal) {
    if (result.battery) {
      // On battery, only a negative battery reading counts as drawn: -18 W gives 18 W, and a
      // positive reading gives 0.
      result.system = *result.battery < 0 ? -*result.battery : 0.0;
    } else {
      result.system = systemFallback();
    }
    return result;
  }

  result.isExternalPowerConnected = true;
  if (smc) {
    result.adapter = finiteReading(*smc, "PDTR");
  }
  if (auto ratedWatts = battery->intProperty("AdapterDetails", "Watts");
      ratedWatts && *ratedWatts >= 1) {
    const auto millivolts = battery->intProperty("AdapterDetails", "AdapterVoltage");
    result.adapterRating =
        AdapterRating{*ratedWatts, millivolts ? static_cast<double>(*millivolts) / 1000.0 : 0.0};
  }

  if (result.adapter && result.battery) {
    const double difference = *result.adapter - *result.battery;
    // An adapter giving 60 W while the battery takes 20 W leaves 40 W for the system; a negative
    // difference is clamped to 0.
    result.system = difference <= 0 ? 0.0 : difference;
  } else {
    result.system = systemFallback();
  }
  return result;
}

std::optional<BatteryEnergy> PowerMeter::batteryEnergy() {
  if (!battery) {
    return std::nullopt;
  }
  const auto charge = battery->intProperty("AppleRawCurrentCapacity");
  // Each read runs only if the one before it succeeded, so all three values are present whenever
  // millivolts is.
  const auto fullCharge = charge ? battery->intProperty("AppleRawMaxCapacity") : std::nullopt;
  const auto millivolts = fullCharge ? battery->intProperty("Voltage") : std::nullopt;
  if (!millivolts || *millivolts <= 0 || *fullCharge <= 0 || *charge < 0) {
    return std::nullopt;
  }
  const double volts = static_cast<double>(*millivolts) / 1000.0;
  // Capacity times volts, over 1000: 4,000 at 12.5 V gives 50 Wh.
  return BatteryEnergy{static_cast<double>(*charge) * volts / 1000.0,
                       static_cast<double>(*fullCharge) * volts / 1000.0};
}

std::optional<std::int64_t> PowerMeter::chargeLimit() {
  if (!battery) {
    return std::nullopt;
  }
  const auto limit = battery->intProperty("ChargeLimit");
  // 0, negative values and anything from 100 up are treated as no limit.
  if (!limit || *limit < 1 || *limit > 99) {
    return std::nullopt;
  }
  return limit;
}

}  // namespace corvane
