// The stand-in as `corvane` builds it, reading /sys/class/power_supply itself:
// a recorded machine's tree is bound over /sys (or over the class directory
// alone) in a private mount namespace of a child process, so what is read is
// the production path, not a configurable root.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/linux/LinuxIOKit.h"
#include "src/PowerMeter.h"
#include "tests/platform/linux/LinuxMachine.h"
#include "tests/support/SysfsTrees.h"

namespace corvane::linuxpower::testing {
namespace {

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
  int channel[2];
  if (::pipe(channel) != 0) {
    return "skip: no pipe";
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return "skip: fork failed";
  }
  if (child == 0) {
    ::close(channel[0]);
    std::string result;
    if (::unshare(CLONE_NEWNS) != 0) {
      result = std::string("skip: unshare(CLONE_NEWNS) refused (") + std::strerror(errno) +
               "); the production path needs root in a private mount namespace";
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
               ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      result = std::string("skip: bind mount over ") + target + " refused (" +
               std::strerror(errno) + ")";
    } else {
      auto stand = makeLinuxIOKit();
      result = describe(*stand);
    }
    const ssize_t written = ::write(channel[1], result.data(), result.size());
    ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  ::close(channel[1]);
  std::string result;
  char buffer[512];
  for (ssize_t count; (count = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
    result.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return result;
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
