/*
 * Tests the order of rules by which PowerSample::state() picks a PowerState, and that PowerState
 * equality compares both the case and the slow flag. An absent battery level gives noBattery
 * before anything else, and no external power gives battery even when the charging flags are set.
 * Otherwise a battery power outside the band from −0.5 to +0.5 W decides the state. Below the band
 * it is assisted; above it, charging, slow when isSlowCharging is set. A power inside the band, at
 * either bound, absent or NaN falls through to the flags: charging, then full, then onHold.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "src/PowerSample.h"

namespace corvane {
namespace {

// The level is present and the adapter connected, so the first two rules never apply and only the
// battery power and the flags decide the state.
PowerSample onExternalPower(std::optional<double> battery, bool isCharging = false,
                            bool isFullyCharged = false, bool isSlowCharging = false) {
  PowerSample sample;
  sample.batteryLevel = 50;
  sample.isExternalPowerConnected = true;
  sample.battery = battery;
  sample.isCharging = isCharging;
  sample.isFullyCharged = isFullyCharged;
  sample.isSlowCharging = isSlowCharging;
  return sample;
}

// Gives readable failure output for a PowerState; the final return covers a kind value outside the
// listed enumerators.
std::string name(PowerState state) {
  switch (state.kind()) {
    case PowerState::Case::charging:
      return state.isSlow() ? "charging(slow)" : "charging";
    case PowerState::Case::noBattery:
      return "noBattery";
    case PowerState::Case::battery:
      return "battery";
    case PowerState::Case::charged:
      return "charged";
    case PowerState::Case::onHold:
      return "onHold";
    case PowerState::Case::assisted:
      return "assisted";
  }
  return "?";
}

TEST(PowerSampleState, FollowsTheRulesInOrder) {
  // NaN compares false against both band bounds, so it cannot select assisted or charging and has
  // to fall through to the flags.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  PowerSample noLevel = onExternalPower(25.0, true);
  noLevel.batteryLevel.reset();
  // Every flag is set on the unplugged sample to show that the connection check comes before all
  // of them.
  PowerSample unplugged = onExternalPower(25.0, true, true, true);
  unplugged.isExternalPowerConnected = false;

  struct Case {
    const char* what;
    PowerSample sample;
    PowerState expected;
  };
  const Case cases[] = {
      {"no level wins over everything", noLevel, PowerState::noBattery()},
      {"no level on an empty sample", PowerSample{}, PowerState::noBattery()},
      {"unplugged even while charging", unplugged, PowerState::battery()},
      {"discharging beyond the band", onExternalPower(-0.6, true), PowerState::assisted()},
      {"exactly -0.5 falls to the flags: charging", onExternalPower(-0.5, true),
       PowerState::charging(false)},
      {"exactly -0.5 falls to the flags: full", onExternalPower(-0.5, false, true),
       PowerState::charged()},
      {"exactly -0.5 falls to the flags: on hold", onExternalPower(-0.5), PowerState::onHold()},
      {"exactly +0.5 falls to the flags", onExternalPower(0.5, false, true), PowerState::charged()},
      {"charging beyond the band overrides full and not-charging",
       onExternalPower(0.6, false, true, true), PowerState::charging(true)},
      {"charging beyond the band, fast", onExternalPower(30.0), PowerState::charging(false)},
      {"inside the band, charging flag", onExternalPower(0.2, true, false, true),
       PowerState::charging(true)},
      {"absent battery power, no flags", onExternalPower(std::nullopt), PowerState::onHold()},
      {"absent battery power, full", onExternalPower(std::nullopt, false, true),
       PowerState::charged()},
      {"not a number falls to the flags", onExternalPower(nan, false, true), PowerState::charged()},
      {"infinite discharge", onExternalPower(-std::numeric_limits<double>::infinity()),
       PowerState::assisted()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Comparing the names first makes a mismatch print readable states; the second check compares
    // the values themselves.
    EXPECT_EQ(name(c.sample.state()), name(c.expected));
    EXPECT_EQ(c.sample.state(), c.expected);
  }
}

// charging(true) and charging(false) differ only in the slow flag, yet they compare unequal.
TEST(PowerStateEquality, ComparesCaseAndSlowFlag) {
  EXPECT_NE(PowerState::charging(true), PowerState::charging(false));
  EXPECT_EQ(PowerState::charging(true), PowerState::charging(true));
  EXPECT_EQ(PowerState::onHold(), PowerState::onHold());
  EXPECT_NE(PowerState::charged(), PowerState::onHold());
  EXPECT_NE(PowerState::battery(), PowerState::assisted());
  EXPECT_NE(PowerState::charging(false), PowerState::noBattery());
}

}  // namespace
}  // namespace corvane
