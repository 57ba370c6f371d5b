// The stand-in as `corvane` builds it, reading /sys/class/power_supply itself:
// a recorded machine's tree is bound over /sys (or over the class directory
// alone) in a private mount namespace of a child process, so what is read is
// the production path, not a configurable root.

#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/linux/LinuxIOKit.h"
#include "src/PowerMeter.h"
#include "tests/platform/linux/LinuxMachine.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/SysfsTrees.h"

namespace corvane::linuxpower::testing {
namespace {

using corvane::testing::inPrivateMountNamespace;

std::string describe(const std::optional<double>& value) {
  if (!value) {
    return "-";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", *value);
  return text;
}

std::string describe(LinuxIOKit& stand) {
  PowerMeter meter(stand.iokit());
  const PowerSample sample = meter.sample();
  const PowerState state = sample.state();
  const char* stateName = state == PowerState::charging(false) ? "charging"
                          : state == PowerState::battery()     ? "battery"
                          : state == PowerState::noBattery()   ? "noBattery"
                                                               : "other";
  return std::string("battery-entry=") + (stand.hasBatteryServiceForTesting() ? "1" : "0") +
         " smc=" + (stand.hasSmcServiceForTesting() ? "1" : "0") +
         " level=" + (sample.batteryLevel ? std::to_string(*sample.batteryLevel) : "-") +
         " external=" + (sample.isExternalPowerConnected ? "1" : "0") +
         " charging=" + (sample.isCharging ? "1" : "0") + " battery=" + describe(sample.battery) +
         " adapter=" + describe(sample.adapter) + " system=" + describe(sample.system) +
         " rating=" + (sample.adapterRating ? std::to_string(sample.adapterRating->watts) : "-") +
         " state=" + stateName;
}

// Runs the stand-in in a child with `source` bound over `target`; its description, or
// "skip: ..." where this machine does not allow it.
std::string readThroughMount(const std::string& source, const std::string& target) {
  return inPrivateMountNamespace([&]() -> std::string {
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      return std::string("skip: bind mount over ") + target + " refused (" + std::strerror(errno) +
             ")";
    }
    auto stand = makeLinuxIOKit();
    return describe(*stand);
  });
}

// AC0 online, BAT0 charging at 11400 mV × 479 mA; no energy counter in the tree.
constexpr const char* kExpected =
    "battery-entry=1 smc=1 level=79 external=1 charging=1 battery=5.460600 adapter=- system=- "
    "rating=- state=charging";

TEST(LinuxProductionPath, ReadsSysClassPowerSupplyWhoseEntriesLinkIntoDevices) {
  TemporaryTree tree;
  writeState(tree, recordedState(kAc0Charging), Layout::linksIntoDevices);
  const std::string result = readThroughMount(tree.path(), "/sys");
  if (result.starts_with("skip: ")) {
    GTEST_SKIP() << result.substr(6);
  }
  EXPECT_EQ(result, kExpected);
}

TEST(LinuxProductionPath, ReadsSysClassPowerSupplyOfPlainDirectories) {
  TemporaryTree tree;
  const std::string root = writeState(tree, recordedState(kAc0Charging), Layout::plainDirectories);
  const std::string result = readThroughMount(root, "/sys/class/power_supply");
  if (result.starts_with("skip: ")) {
    GTEST_SKIP() << result.substr(6);
  }
  EXPECT_EQ(result, kExpected);
}

}  // namespace
}  // namespace corvane::linuxpower::testing
