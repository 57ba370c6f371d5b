#include "platform/linux/LinuxIOKit.h"

namespace corvane::linuxpower {

namespace {

SysfsReader& readerFor(const LinuxIOKitConfig& config, std::unique_ptr<SysfsReader>& owned) {
  if (config.reader != nullptr) {
    return *config.reader;
  }
  // ownedReader is declared before source, so it exists when source is built from it and is
  // destroyed after source.
  owned = std::make_unique<FileSysfsReader>();
  return *owned;
}

MonotonicClock clockFor(const LinuxIOKitConfig& config) {
  if (config.clock) {
    return config.clock;
  }
  return [] { return std::chrono::steady_clock::now(); };
}

template <typename Reading>
smc::ValueSource valueSource(PowerSupplySource& source, Reading reading) {
  // Converts the reading to double at call time; the lambda holds a reference to source, which is
  // why LinuxIOKit can't be copied.
  return [&source, reading]() -> std::optional<double> {
    const auto value = (source.*reading)();
    if (!value) {
      return std::nullopt;
    }
    return static_cast<double>(*value);
  };
}

}  // namespace

LinuxIOKit::LinuxIOKit(LinuxIOKitConfig config)
    : source(readerFor(config, ownedReader), clockFor(config), std::move(config.paths)),
      batteryEntry(source) {
  isBatteryServed = source.hasBattery();
  // A battery alone is enough to serve the SMC.
  isSmcServed = isBatteryServed || source.hasSystemEnergy() || source.hasMeasuringAdapter();
  // Key types as Apple-silicon SMCs declare them.
  if (isBatteryServed) {
    smcClient.setKey("B0AV", {.dataType = "ui16",
                              .dataSize = 2,
                              .value = valueSource(source, &PowerSupplySource::batteryMillivolts)});
    smcClient.setKey("B0AC",
                     {.dataType = "si16",
                      .dataSize = 2,
                      .value = valueSource(source, &PowerSupplySource::batteryMilliamperes)});
  }
  if (isSmcServed) {
    // Served even without a measuring charger now: one may be plugged in later.
    smcClient.setKey("PDTR", {.dataType = "flt ",
                              .dataSize = 4,
                              .value = valueSource(source, &PowerSupplySource::adapterInputWatts)});
  }
  if (source.hasSystemEnergy()) {
    smcClient.setKey("PSTR", {.dataType = "flt ",
                              .dataSize = 4,
                              .value = valueSource(source, &PowerSupplySource::systemWatts)});
  }
  if (isBatteryServed) {
    // Registered without a user client, so opening it fails; only its properties are read.
    io.addService("AppleSmartBattery", &batteryEntry, nullptr);
  }
  if (isSmcServed) {
    io.addService("AppleSMC", nullptr, &smcClient);
  }
}

std::unique_ptr<LinuxIOKit> makeLinuxIOKit(LinuxIOKitConfig config) {
  return std::make_unique<LinuxIOKit>(std::move(config));
}

}  // namespace corvane::linuxpower
