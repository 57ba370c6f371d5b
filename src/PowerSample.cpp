#include "src/PowerSample.h"

namespace corvane {

namespace {

// Within ±0.5 W the battery is taken to neither charge nor discharge.
constexpr double kDeadBand = 0.5;

}  // namespace

PowerState PowerSample::state() const {
  if (!batteryLevel) {
    return PowerState::noBattery();
  }
  if (!isExternalPowerConnected) {
    return PowerState::battery();
  }
  // A reading that is not a number fails both comparisons and falls through to the flags.
  if (battery) {
    if (*battery < -kDeadBand) {
      return PowerState::assisted();
    }
    if (*battery > kDeadBand) {
      return PowerState::charging(isSlowCharging);
    }
  }
  if (isCharging) {
    return PowerState::charging(isSlowCharging);
  }
  return isFullyCharged ? PowerState::charged() : PowerState::onHold();
}

}  // namespace corvane
